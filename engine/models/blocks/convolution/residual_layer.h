#pragma once
// Wrappers for convolutional chains: a residual block out = F(x) + W x + b whose projected
// frames wait for the inner chain's look-ahead, and a module that only forwards to its chain.
// One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"
#include "engine/models/blocks/registry/frame_queue.h"

#include <cstdint>
#include <memory>

namespace hnni {
class layer_linear;
class sequential;
}

namespace qlslab {

class residual_layer : public hnni::module {
public:
    using hnni::module::module;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void reset() override;
    // An inner chain, then the linear projection of its input.
    bool configure_children() override;
    // Throws hnni::shape_error when the chain's frames and the projection disagree in size.
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;
    // Every input frame is projected before the chain writes the output.
    bool in_place() const override { return true; }

    hnni::sequential* m_inner = nullptr;
    hnni::layer_linear* m_projection = nullptr;
    frame_queue m_queue;
    std::unique_ptr<hnni::vector_pool> m_pool;
};

class baseline_cnn : public hnni::module {
public:
    baseline_cnn(hnni::backend* owner, std::int32_t word0, std::int32_t word1)
        : hnni::module(owner), m_word0(word0), m_word1(word1)
    {
    }
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    bool configure_children() override;
    void forward(hnni::sequence* out, const hnni::sequence& in) override;
    int delay() const override;

    std::int32_t m_word0;
    std::int32_t m_word1;
    hnni::sequential* m_inner = nullptr;
};

} // namespace qlslab
