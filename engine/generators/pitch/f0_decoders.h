#pragma once
// Pitch decoders of the gen5 model: they walk the frames with an autoregressive network whose
// pitch output layer draws one value per frame, and add each drawn value to the model's smooth
// mean curve. The one-pass proxy wraps a network child of the model; the two-step decoder
// draws a preliminary sequence, re-encodes it whole with a WaveNet and draws again. Each pass
// steps a clone of the caller's seed. One decode at a time per model.

#include "engine/inference/component.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class loader;
}

namespace qlslab {
class autoregressive_network_base;
class f0_pdf_output_layers;
class noncausal_wavenet;
}

namespace qlx {

class iterative_seed;

class f0_decoder_base {
public:
    virtual ~f0_decoder_base() = default;
    // Adds drawn detail to curve over the frames of conditions; ranges and temperatures hold
    // one value per frame (a shorter list repeats its last value).
    virtual void decode(std::vector<float>& curve, const hnni::sequence& conditions, const std::vector<float>& ranges,
                        const std::vector<float>& temperatures, const iterative_seed& seed) = 0;
};

// The pitch output layer of an autoregressive network, or null when it has none.
qlslab::f0_pdf_output_layers* pitch_output_layer(const qlslab::autoregressive_network_base& network);

class f0_decoder_ar_proxy : public f0_decoder_base {
public:
    // network is borrowed from the model's children and must have a pitch output layer.
    explicit f0_decoder_ar_proxy(qlslab::autoregressive_network_base* network) : m_network(network) {}

    void decode(std::vector<float>& curve, const hnni::sequence& conditions, const std::vector<float>& ranges,
                const std::vector<float>& temperatures, const iterative_seed& seed) override;

    qlslab::autoregressive_network_base* m_network;
};

class f0_decoder_twostep_ar : public f0_decoder_base, public hnni::component {
public:
    explicit f0_decoder_twostep_ar(hnni::backend* owner) : hnni::component(owner) {}
    // 8 bytes, kept and copied but not read.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Two autoregressive networks with pitch output layers, then the re-encoding WaveNet.
    bool configure_children() override;

    void decode(std::vector<float>& curve, const hnni::sequence& conditions, const std::vector<float>& ranges,
                const std::vector<float>& temperatures, const iterative_seed& seed) override;

    std::int32_t m_node_words[2] = {0, 0};
    qlslab::autoregressive_network_base* m_first_pass = nullptr;
    qlslab::autoregressive_network_base* m_second_pass = nullptr;
    qlslab::noncausal_wavenet* m_reencoder = nullptr;
};

} // namespace qlx
