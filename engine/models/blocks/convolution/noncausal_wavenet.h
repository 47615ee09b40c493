#pragma once
// A streaming stack of gated non-causal convolution layers with residual projections and skip
// connections; the output frame is the sum of every layer's skip frame for one time step, plus
// a projection of the conditioning frame when conditioning is given. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_conv1d;
}

namespace qlslab {

class gated_noncausal_conv1d;

class noncausal_wavenet : public hnni::module {
public:
    noncausal_wavenet(hnni::backend* owner, std::int32_t word0, std::int32_t output_size,
                      std::int32_t conditioning_size);
    ~noncausal_wavenet() override;
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Lists of layers, skip projections and residual projections, one of each per layer and at
    // least one layer; then the conditioning projection when the conditioning size is positive.
    bool configure_children() override;
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;

    // cond (or null) holds one frame per input frame; out, in and cond are distinct.
    void forward_with_condition(hnni::sequence* out, const hnni::sequence& in, const hnni::sequence* cond);

    struct layer_state {
        layer_state(int residual_size, int skip_size);
        hnni::sequence residual_output;
        hnni::sequence layer_output;
        hnni::sequence skip_output;
        frame_queue residual_queue;
        frame_queue skip_queue;
        hnni::vector_pool residual_pool;
        hnni::vector_pool skip_pool;
    };

    std::int32_t m_word0;
    std::int32_t m_output_size;
    std::int32_t m_conditioning_size;
    std::vector<gated_noncausal_conv1d*> m_layers;
    std::vector<hnni::layer_conv1d*> m_residual_projections;
    std::vector<hnni::layer_conv1d*> m_skip_projections;
    hnni::layer_conv1d* m_conditioning_projection = nullptr;
    std::vector<std::unique_ptr<layer_state>> m_states;
    hnni::sequence m_conditioning_output;
    frame_queue m_conditioning_queue;
    std::unique_ptr<hnni::vector_pool> m_conditioning_pool;

private:
    bool sizes_agree() const;
    void run_layer(std::size_t i, const hnni::sequence& x, const hnni::sequence* cond);
};

} // namespace qlslab
