#pragma once
// A streaming one-dimensional U-Net: pre chain, downsampling convolutions, bottleneck chain,
// upsampling convolutions that add back the encoder frames of their level, post chain. One
// activation serves every level. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace hnni {
class layer_conv1d;
class layer_convtr1d;
class sequential;
}

namespace qlslab {

class unet1d : public hnni::module {
public:
    unet1d(hnni::backend* owner, std::int32_t skip_size) : hnni::module(owner), m_skip_size(skip_size) {}
    ~unet1d() override;
    // Payload: the skip frame size, not negative.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // Pre, bottleneck and post chains, the downsampling and the upsampling convolutions (two
    // groups of one length), then the activation.
    bool configure_children() override;
    // Throws hnni::shape_error when a decoder frame has no encoder frame of its size to meet.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;

    struct level {
        hnni::layer_conv1d* down = nullptr;
        hnni::layer_convtr1d* up = nullptr;
        hnni::sequence down_output;
        hnni::sequence up_output;
        frame_queue skips;
    };

    std::int32_t m_skip_size;
    hnni::sequential* m_pre = nullptr;
    hnni::sequential* m_bottleneck = nullptr;
    hnni::sequential* m_post = nullptr;
    std::vector<std::unique_ptr<level>> m_levels;
    hnni::activation_base* m_activation = nullptr;
    hnni::sequence m_pre_output;
    hnni::sequence m_bottleneck_output;
    std::unique_ptr<hnni::vector_pool> m_skip_pool;
};

} // namespace qlslab
