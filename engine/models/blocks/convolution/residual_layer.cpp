/*
 * Adds a linear projection of the input to the output of an inner chain, and wraps a second chain
 * without touching its frames. In residual_layer, forward queues one projected frame per input
 * frame and then lets the chain run; each frame the chain returns takes the oldest projection. The
 * queue carries over between chunks, so reset must empty it before a new stream, and
 * configure_children must succeed before forward.
 */
#include "engine/models/blocks/convolution/residual_layer.h"

#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/inference/sequential.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

// Residual layer

std::unique_ptr<hnni::component> residual_layer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<residual_layer>(clone_backend(pool)), pool);
}

void residual_layer::reset()
{
    // No pool exists until configure_children first succeeds, and until then the queue is empty
    // too.
    if (m_pool)
        clear_stream(m_queue, *m_pool);
    hnni::module::reset();
}

bool residual_layer::configure_children()
{
    m_inner = child_as<hnni::sequential>(*this, 0);
    m_projection = child_as<hnni::layer_linear>(*this, 1);
    if (m_children.size() != 2 || m_inner == nullptr || m_projection == nullptr)
        return false;
    m_pool = std::make_unique<hnni::vector_pool>(m_projection->output_size(), spare_frames, spare_frames);
    return true;
}

void residual_layer::forward(hnni::sequence* out, const hnni::sequence& in)
{
    for (const auto& x : in.frames) {
        hnni::require_size(*x, m_projection->input_size(), "residual projection input");
        auto v = m_pool->acquire(m_backend);
        m_projection->apply(v.get(), x.get(), false);
        m_queue.push_back(std::move(v));
    }
    m_inner->forward(out, in);
    // The chain may return fewer frames than it was given: with 10 in and 8 out, 2 projections
    // stay queued for the next chunk. It must not return more in total than it has received, since
    // each output frame takes one from the queue.
    for (auto& frame : out->frames) {
        hnni::require_size(*frame, m_projection->output_size(), "residual sum");
        m_queue.front().add_to(*frame);
        release_front(m_queue, *m_pool);
    }
}

int residual_layer::delay() const
{
    return m_inner->delay();
}

// Baseline CNN

std::unique_ptr<hnni::component> baseline_cnn::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t word0 = 0;
    std::int32_t word1 = 0;
    payload_reader in(data, size);
    if (size != 8 || !in.i32(word0) || !in.i32(word1))
        return nullptr;
    return std::make_unique<baseline_cnn>(owner, word0, word1);
}

std::unique_ptr<hnni::component> baseline_cnn::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<baseline_cnn>(clone_backend(pool), m_word0, m_word1), pool);
}

bool baseline_cnn::configure_children()
{
    m_inner = child_as<hnni::sequential>(*this, 0);
    return m_children.size() == 1 && m_inner != nullptr;
}

void baseline_cnn::forward(hnni::sequence* out, const hnni::sequence& in)
{
    m_inner->forward(out, in);
}

int baseline_cnn::delay() const
{
    return m_inner->delay();
}

} // namespace qlslab
