#pragma once
// A streaming non-causal convolution with an optional conditioning projection and per-channel
// scaling, through a tanh × sigmoid gate: the layer of the non-causal WaveNet stack. Frames are
// fed in chunks; the final chunk flushes the look-ahead. One thread at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_conv1d;
class layer_scaling;
}

namespace qlslab {

class gated_noncausal_conv1d : public hnni::module {
public:
    gated_noncausal_conv1d(hnni::backend* owner, std::int32_t word0, std::int32_t gate_size,
                           std::int32_t conditioning_size, bool scaling);
    // Version 1 adds the scaling flag.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // The convolution (2C outputs), a one-frame conditioning convolution when conditioned, and
    // the scaling over 2C values when flagged.
    bool configure_children() override;
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;

    // cond holds one frame per input frame, in step with the input. Throws hnni::shape_error on
    // a layer without a conditioning convolution or when conditioning frames run short.
    void forward_with_condition(hnni::sequence* out, const hnni::sequence& in, const hnni::sequence& cond);

    int gate_size() const { return m_gate_size; }
    bool conditioned() const { return m_conditioning != nullptr; }
    int input_size() const;

    std::int32_t m_word0;
    std::int32_t m_gate_size;
    std::int32_t m_conditioning_size;
    bool m_scaling_flag;
    hnni::layer_conv1d* m_convolution = nullptr;
    hnni::layer_conv1d* m_conditioning = nullptr;
    hnni::layer_scaling* m_scaling = nullptr;
    hnni::sequence m_convolution_output;
    hnni::sequence m_conditioning_output;
    std::unique_ptr<hnni::vector> m_first_half;
    std::unique_ptr<hnni::vector> m_second_half;
    std::vector<hnni::vector*> m_halves;
    frame_queue m_conditioning_queue;

private:
    void gate(hnni::vector& out, const hnni::vector& frame);
};

} // namespace qlslab
