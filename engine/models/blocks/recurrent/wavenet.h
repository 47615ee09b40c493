#pragma once
// WaveNet-style autoregressive network: a causal input convolution over the fed-back samples,
// gated dilated residual layers conditioned on the frame, skip accumulation into the output
// distribution. One thread and one sequence at a time.

#include "engine/models/blocks/recurrent/autoregressive_network.h"

#include <vector>

namespace hnni {
class layer_linear;
}

namespace qlslab {

class causal_dilated_conv1d;
class simple_causal_dilated_conv1d;

class wavenet : public autoregressive_network_base {
public:
    using autoregressive_network_base::autoregressive_network_base;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Lists of residual layers, skip projections and residual projections, the input
    // convolution, the conditioning-to-skip projection and the output distribution, with
    // sizes that chain from one to the next.
    bool configure_children() override;
    void step(hnni::vector* out, const hnni::vector* cond) override;
    void reset_state() override;
    stochastic_multi_base* sampler() const override { return m_sampler; }

    std::vector<causal_dilated_conv1d*> m_layers;
    std::vector<hnni::layer_linear*> m_skip_projections;
    std::vector<hnni::layer_linear*> m_residual_projections;
    simple_causal_dilated_conv1d* m_input = nullptr;
    hnni::layer_linear* m_conditioning_skip = nullptr;
    stochastic_multi_base* m_sampler = nullptr;
    std::unique_ptr<hnni::vector> m_skip;
    std::unique_ptr<hnni::vector> m_x;
    std::unique_ptr<hnni::vector> m_z;

private:
    bool sizes_agree() const;
};

} // namespace qlslab
