/*
 * Applies a convolution to a sequence, optionally adds the output of a second convolution over
 * conditioning frames, optionally scales the sum, and passes the result through a tanh-sigmoid
 * gate that halves its width. configure_children binds the child layers and must succeed before
 * forward. Conditioning frames wait in a queue that lasts from call to call, because the main
 * convolution may deliver its frames later than the conditioning one. reset clears that queue
 * between streams.
 */
#include "engine/models/blocks/convolution/gated_noncausal_conv1d.h"

#include "engine/inference/layer_conv1d.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

gated_noncausal_conv1d::gated_noncausal_conv1d(hnni::backend* owner, std::int32_t word0, std::int32_t gate_size,
                                               std::int32_t conditioning_size, bool scaling)
    : hnni::module(owner)
    , m_word0(word0)
    , m_gate_size(gate_size)
    , m_conditioning_size(conditioning_size)
    , m_scaling_flag(scaling)
{
}

// Version 0 has three integers in 12 bytes, any other version 16 bytes. The scaling flag is read
// for version 1 alone and otherwise stays false.
std::unique_ptr<hnni::component> gated_noncausal_conv1d::create(hnni::backend* owner, const unsigned char* data,
                                                                int size, int version)
{
    std::int32_t word0 = 0;
    std::int32_t gate = 0;
    std::int32_t conditioning = 0;
    bool scaling = false;
    payload_reader in(data, size);
    if (size != (version == 0 ? 12 : 16) || !in.i32(word0) || !in.i32(gate) || !in.i32(conditioning))
        return nullptr;
    if (version == 1 && !in.flag(scaling))
        return nullptr;
    return std::make_unique<gated_noncausal_conv1d>(owner, word0, gate, conditioning, scaling);
}

std::unique_ptr<hnni::component> gated_noncausal_conv1d::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<gated_noncausal_conv1d>(clone_backend(pool), m_word0, m_gate_size,
                                                         m_conditioning_size, m_scaling_flag);
    return clone_children(*this, std::move(copy), pool);
}

// Conditioning frames left in the queue would otherwise be paired with the first frames of the
// next stream.
void gated_noncausal_conv1d::reset()
{
    m_convolution_output = {};
    m_conditioning_output = {};
    m_conditioning_queue.clear();
    hnni::module::reset();
}

// The children come in a fixed order: the convolution, the conditioning convolution if there is
// one, and the scaling last.
bool gated_noncausal_conv1d::configure_children()
{
    const bool conditioned = m_conditioning_size > 0;
    // With both options there are three children and the scaling has index 2; without conditioning
    // there are two and it has index 1.
    const std::size_t expected = 1 + (conditioned ? 1 : 0) + (m_scaling_flag ? 1 : 0);
    m_convolution = child_as<hnni::layer_conv1d>(*this, 0);
    m_conditioning = conditioned ? child_as<hnni::layer_conv1d>(*this, 1) : nullptr;
    m_scaling = m_scaling_flag ? child_as<hnni::layer_scaling>(*this, expected - 1) : nullptr;
    if (m_children.size() != expected || m_convolution == nullptr || (conditioned && m_conditioning == nullptr)
        || (m_scaling_flag && m_scaling == nullptr))
        return false;
    // The gate splits 2C values; every path into it must deliver exactly those.
    const int width = 2 * m_gate_size;
    if (m_gate_size <= 0 || m_gate_size > (1 << 24) || m_convolution->output_size() != width)
        return false;
    // A conditioning convolution with a delay could leave the queue short when the main one
    // delivers a frame, which forward_with_condition treats as an error.
    if (m_conditioning && (m_conditioning->delay() > 0 || m_conditioning->output_size() != width))
        return false;
    // The scaling works on the frame before it is split, so it needs the full double width.
    if (m_scaling && m_scaling->m_scale->size() != width)
        return false;
    m_first_half = m_backend->new_vector(m_gate_size, false, false);
    m_second_half = m_backend->new_vector(m_gate_size, false, false);
    m_halves = {m_first_half.get(), m_second_half.get()};
    return true;
}

// Conditioning, scaling and gate work frame by frame, so only the main convolution contributes a
// delay.
int gated_noncausal_conv1d::delay() const
{
    return m_convolution->delay();
}

int gated_noncausal_conv1d::input_size() const
{
    return m_convolution->input_size();
}

// Works in the two half vectors that all calls on this layer share, so one frame must be finished
// before the next begins. The product goes directly into out.
void gated_noncausal_conv1d::gate(hnni::vector& out, const hnni::vector& frame)
{
    frame.split(m_halves);
    m_first_half->tanh(*m_first_half);
    m_second_half->sigmoid(*m_second_half);
    m_first_half->mul(out, *m_second_half);
}

void gated_noncausal_conv1d::forward(hnni::sequence* out, const hnni::sequence& in)
{
    m_convolution->forward(&m_convolution_output, in);
    // The output is sized by what the convolution delivered, not by the input, since a delayed
    // convolution may return a different number of frames.
    const auto count = m_convolution_output.frames.size();
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(count), m_gate_size);
    for (std::size_t i = 0; i < count; ++i) {
        hnni::vector& frame = *m_convolution_output.frames[i];
        if (m_scaling)
            m_scaling->apply(&frame, &frame);
        gate(*out->frames[i], frame);
    }
    // Taken from the convolution rather than from the input, so the flag goes with the frames that
    // were actually delivered.
    out->final = m_convolution_output.final;
}

// Like forward, but pairs each frame of the main convolution with the oldest waiting conditioning
// frame.
void gated_noncausal_conv1d::forward_with_condition(hnni::sequence* out, const hnni::sequence& in,
                                                    const hnni::sequence& cond)
{
    // Tested before either convolution runs, so a wrong call does not advance their streams.
    if (m_conditioning == nullptr)
        throw hnni::shape_error("gated convolution: conditioning given to a layer without a conditioning convolution");
    m_convolution->forward(&m_convolution_output, in);
    m_conditioning->forward(&m_conditioning_output, cond);
    const auto count = m_convolution_output.frames.size();
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(count), m_gate_size);
    // Conditioning frames may run ahead: if five arrive while the main convolution delivers three,
    // two stay queued for the next call.
    move_into(m_conditioning_output, m_conditioning_queue);
    for (std::size_t i = 0; i < count; ++i) {
        // This can also happen part way through a sequence, after earlier frames have been gated
        // and their conditioning used up; reset is then needed to start afresh.
        if (m_conditioning_queue.empty())
            throw hnni::shape_error("gated convolution: fewer conditioning frames than input frames");
        hnni::vector& frame = *m_convolution_output.frames[i];
        // The conditioning is added first, so the scaling below applies to the sum and not to the
        // convolution output alone.
        m_conditioning_queue.front().add_to(frame);
        // The spent conditioning frame becomes a spare output frame of the next call.
        m_conditioning_output.frames.push_back(m_conditioning_queue.pop_front());
        if (m_scaling)
            m_scaling->apply(&frame, &frame);
        gate(*out->frames[i], frame);
    }
    out->final = m_convolution_output.final;
}

} // namespace qlslab
