#pragma once
// The autoregressive neural vocoder: acoustic frames are encoded and run through a
// conditioning network; per conditioning frame the autoregressive network steps E times on
// conditioning interpolated from the previous frame (plus an optional voiced sinusoid), each
// step drawing one class per sub-band; the draws are decoded into audio samples. Chunks of any
// length; state carries over until reset. One thread at a time.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace hnni {
class layer_linear;
class sequential;
}

namespace qlslab {

class autoregressive_network_base;
class vocoder_format;
class vocoder_pmf_output_layers;

class vocoder_generic_autoregressive : public hnni::module {
public:
    vocoder_generic_autoregressive(hnni::backend* owner, std::int32_t conditioning_size, bool bias_head, bool linear);
    ~vocoder_generic_autoregressive() override;
    // Version 1 sets the bias-head flag; version 2 reads both flags.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Format, network (sampling through vocoder output layers), conditioning network, then the
    // bias head and the sinusoid projection as flagged.
    bool configure_children() override;
    // Raw acoustic frames in, one-sample frames out. An empty chunk changes nothing unless it
    // is final: then it flushes the conditioning look-ahead and the synthesis bank's tail.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;
    int upsampling() const override { return m_steps; }

    void set_sampling_controls(const std::vector<float>& factors, const std::vector<float>& ratios,
                               const std::vector<float>& controls, float cutoff);
    void seed(unsigned int value);
    int steps_per_frame() const { return m_steps; }

    std::int32_t m_conditioning_size;
    bool m_bias_head_flag;
    bool m_linear_flag;
    vocoder_format* m_format = nullptr;
    autoregressive_network_base* m_network = nullptr;
    vocoder_pmf_output_layers* m_sampler = nullptr;
    hnni::sequential* m_conditioning = nullptr;
    vocoder_pmf_output_layers* m_bias_head = nullptr;
    hnni::layer_linear* m_projection = nullptr;
    float m_previous_f0 = -1.0f;
    float m_previous_voicing = 0.0f;
    float m_phase = 0.0f;
    // Voicing and f0 of the frames given and not yet conditioned, oldest first, from
    // m_pending_taken on: a vector that keeps its room, so a steady stream allocates nothing.
    std::vector<std::pair<float, float>> m_pending;
    std::size_t m_pending_taken = 0;
    std::unique_ptr<hnni::vector> m_previous_conditioning;
    std::unique_ptr<hnni::vector> m_interpolated;
    std::unique_ptr<hnni::vector> m_unit;
    hnni::sequence m_encoded;
    hnni::sequence m_conditioned;
    hnni::sequence m_step_input;
    hnni::sequence m_step_output;
    hnni::sequence m_collected;
    std::vector<std::unique_ptr<hnni::vector>> m_bias_storage;
    std::vector<hnni::vector*> m_biases;

private:
    void fill_step_input(const hnni::vector& c, float voicing, float f0);
    int network_input_size() const;
    int m_steps = 0;
};

} // namespace qlslab
