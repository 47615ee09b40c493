#pragma once
// WaveRNN- and WaveGRU-style autoregressive networks: the embedded (or projected) previous
// sample plus the conditioning frame drives one GRU, whose state the output distribution
// samples. The WaveRNN spells the gate arithmetic out over separate recurrent and input
// projections; the WaveGRU steps a GRU cell. One thread and one sequence at a time.

#include "engine/models/blocks/recurrent/autoregressive_network.h"

#include <vector>

namespace hnni {
class layer_grucell;
class layer_linear;
}

namespace qlslab {

class quantized_input_layer;

// The input side both networks share: the previous sample embedded or projected into x, then
// the conditioning frame projected (or added unchanged) onto it.
struct sample_input {
    quantized_input_layer* embedding = nullptr;
    hnni::layer_linear* projection = nullptr;
    hnni::layer_linear* conditioning = nullptr;

    // Child input is an embedding or a linear layer, child cond a linear layer or the identity.
    bool bind(const hnni::component& input, const hnni::component& cond);
    // Both paths write x_size values from n fed-back values.
    bool sizes_agree(int n, int x_size) const;
    void compute(hnni::vector& x, const hnni::vector& feedback, const hnni::vector& cond) const;
};

class wavernn : public autoregressive_network_base {
public:
    wavernn(hnni::backend* owner, std::int32_t output_size, std::int32_t hidden, std::int32_t classes);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Input layer, recurrent projection H → 3H, input-gate projection → 3H, conditioning
    // projection or identity, output distribution.
    bool configure_children() override;
    void step(hnni::vector* out, const hnni::vector* cond) override;
    void reset_state() override;
    stochastic_multi_base* sampler() const override { return m_sampler; }

    std::int32_t m_hidden_size;
    sample_input m_input;
    hnni::layer_linear* m_recurrent = nullptr;
    hnni::layer_linear* m_input_gates = nullptr;
    stochastic_multi_base* m_sampler = nullptr;
    std::unique_ptr<hnni::vector> m_h;
    std::unique_ptr<hnni::vector> m_x;
    std::unique_ptr<hnni::vector> m_gates;
    std::vector<std::unique_ptr<hnni::vector>> m_parts;
    std::vector<hnni::vector*> m_recurrent_parts;
    std::vector<hnni::vector*> m_input_parts;
};

class wavegru : public autoregressive_network_base {
public:
    wavegru(hnni::backend* owner, std::int32_t output_size, std::int32_t hidden, std::int32_t classes);
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Input layer, conditioning projection or identity, output distribution, GRU cell of H.
    bool configure_children() override;
    void step(hnni::vector* out, const hnni::vector* cond) override;
    void reset_state() override;
    stochastic_multi_base* sampler() const override { return m_sampler; }

    std::int32_t m_hidden_size;
    sample_input m_input;
    stochastic_multi_base* m_sampler = nullptr;
    hnni::layer_grucell* m_cell = nullptr;
    std::unique_ptr<hnni::vector> m_h;
    std::unique_ptr<hnni::vector> m_x;
};

} // namespace qlslab
