/*
 * Runs a convolution and its transposed counterpart over a stream of frames, carrying unfinished
 * work in a ring from one forward call to the next. configure_children must succeed first: it
 * binds the tap matrices and the bias, then calls reset, which puts the starting zero frames in
 * the ring and builds the vector pools. The convolution keeps input frames and computes an output
 * once a full span is there; the transposed one keeps partly summed outputs and emits them when no
 * later input can add to them. A final chunk sets a flag, and the next forward call resets before
 * it reads its input.
 */
#include "engine/inference/layer_conv1d.h"

#include "engine/inference/data_components.h"
#include "engine/inference/parameter_pool.h"
#include "engine/inference/sequence_fitting.h"

#include <algorithm>

namespace hnni {

namespace {

// Longest kernel span a model may ask for, and the most floats a stream may keep buffered
// (64 MB): a stream starts with zero frames of padding or pending output.
constexpr long long max_frames = 1 << 16;
constexpr long long max_buffered_floats = 1 << 24;
constexpr int pool_spare = 128;

} // namespace

bool conv_settings::valid() const
{
    if (kernel < 1 || stride < 1 || dilation < 1 || padding < 0 || fifth != 1)
        return false;
    // The product is taken in long long because kernel and dilation have no upper limit yet: 70000
    // × 70000 would overflow an int. Once the limit below holds, span() can use plain int
    // arithmetic. Kernel 3 with dilation 2 spans 5 frames, so padding may be 0 to 4.
    const long long frames = static_cast<long long>(kernel - 1) * dilation + 1;
    // Padding of the whole span or more only adds frames that see nothing but zeros, at the
    // cost of a matrix product each.
    return frames <= max_frames && padding < frames && stride <= max_frames;
}

int conv_settings::span() const
{
    return (kernel - 1) * dilation + 1;
}

// Shared base

bool layer_conv1d_base::configure_children()
{
    m_taps.clear();
    m_bias = nullptr;
    if (!m_settings.valid())
        return false;
    // Tap k is the k-th matrix child, counted without the bias. A second vector fails the
    // configuration.
    for (const auto& child : m_children) {
        if (matrix* tap = child_matrix(child.get())) {
            m_taps.push_back(tap);
        } else if (vector* bias = child_vector(child.get()); bias && !m_bias) {
            m_bias = bias;
        } else {
            return false;
        }
    }
    // The kernel is at least 1, so passing this check also means there is a first tap for
    // input_size() and output_size() to read.
    if (static_cast<int>(m_taps.size()) != m_settings.kernel)
        return false;
    for (matrix* tap : m_taps) {
        if (tap->rows() != output_size() || tap->cols() != input_size())
            return false;
        matrix* auxiliary = tap->auxiliary();
        if (auxiliary && (auxiliary->rows() != tap->rows() || auxiliary->cols() != tap->cols()))
            return false;
    }
    if (m_bias && m_bias->size() != output_size())
        return false;
    const long long buffered_frames = m_settings.span() + 2LL * m_settings.padding;
    if (buffered_frames * std::max(input_size(), output_size()) > max_buffered_floats)
        return false;
    // Comes last because reset sizes its zero frames and pools from the taps checked above.
    reset();
    return true;
}

void layer_conv1d_base::apply_tap(int k, vector& y, const vector& x, bool accumulate) const
{
    const matrix* tap = m_taps[static_cast<std::size_t>(k)];
    if (accumulate)
        tap->mul_add(y, x);
    else
        tap->mul(y, x);
    // The auxiliary product is added in both modes, so it has to follow mul, which overwrites y.
    if (const matrix* auxiliary = tap->auxiliary())
        auxiliary->mul_add(y, x);
}

void layer_conv1d_base::recycle_surplus(sequence& out, std::size_t keep)
{
    while (out.frames.size() > keep) {
        // Frames the caller brought in may have another size; only ours go back to the pool.
        if (out.frames.back() && out.frames.back()->size() == output_size())
            m_output_pool->release(out.frames.back());
        out.frames.pop_back();
    }
}

template <typename Layer>
std::unique_ptr<component> layer_conv1d_base::clone_as_layer(const parameter_pool* pool) const
{
    auto copy = std::make_unique<Layer>(clone_backend(pool), m_settings);
    // Children must be in place before configure_children, which points m_taps and m_bias at the
    // copy's own parameters. Buffered frames are not carried over: the copy starts a new stream.
    clone_children_into(*copy, pool);
    copy->configure_children();
    return copy;
}

// Convolution

std::unique_ptr<component> layer_conv1d::clone(const parameter_pool* pool) const
{
    return clone_as_layer<layer_conv1d>(pool);
}

bool layer_conv1d::in_place() const
{
    // forward copies the whole chunk into its history before it writes an output frame, so output
    // can replace input when both have the same size.
    return !m_taps.empty() && m_taps.front()->rows() == m_taps.front()->cols();
}

void layer_conv1d::push_zero_frames(int count)
{
    // Zero frames enter as the newest ones: after a reset they become the oldest history, at the
    // end of a stream they trail the last input.
    for (int i = 0; i < count; ++i)
        m_frames.push_front(m_backend->new_vector(input_size(), true, false));
}

void layer_conv1d::reset()
{
    component::reset();
    m_frames.clear();
    m_stream_ended = false;
    push_zero_frames(m_settings.padding);
    m_input_pool = std::make_unique<vector_pool>(input_size(), pool_spare, pool_spare);
    m_output_pool = std::make_unique<vector_pool>(output_size(), pool_spare, pool_spare);
}

void layer_conv1d::forward(sequence* out, const sequence& in)
{
    if (m_stream_ended)
        reset();
    for (const auto& frame : in.frames) {
        require_size(*frame, input_size(), "convolution");
        auto copy = m_input_pool->acquire(m_backend);
        frame->copy_to(*copy);
        m_frames.push_front(std::move(copy));
    }
    // With kernel 3, dilation 1, stride 1 and padding 1, five input frames become seven with both
    // paddings and give five outputs.
    if (in.final)
        push_zero_frames(m_settings.padding);

    const int kernel = m_settings.kernel;
    const int dilation = m_settings.dilation;
    const std::size_t span = static_cast<std::size_t>(m_settings.span());
    std::size_t produced = 0;
    // Each pass computes one output from the oldest span frames. At most span - 1 frames stay
    // behind as history for the next chunk.
    while (m_frames.size() >= span) {
        if (produced >= out->frames.size())
            out->frames.push_back(m_output_pool->acquire(m_backend));
        else if (!out->frames[produced] || out->frames[produced]->size() != output_size())
            out->frames[produced] = m_output_pool->acquire(m_backend);
        vector& y = *out->frames[produced];

        // The oldest frame has the highest index and belongs to tap 0. With kernel 3, dilation 2
        // and 7 buffered frames, span is 5 and this offset 2, so taps 0, 1 and 2 read indices 6, 4
        // and 2.
        const std::size_t oldest_window = m_frames.size() - span;
        for (int k = 0; k < kernel; ++k) {
            const std::size_t index = static_cast<std::size_t>((kernel - 1 - k) * dilation) + oldest_window;
            apply_tap(k, y, *m_frames[index], k > 0);
        }
        if (m_bias)
            m_bias->add_to(y);
        for (int s = 0; s < m_settings.stride && !m_frames.empty(); ++s) {
            auto used = m_frames.pop_back();
            m_input_pool->release(used);
        }
        ++produced;
    }
    recycle_surplus(*out, produced);
    out->final = in.final;
    m_stream_ended = in.final;
}

// Transposed convolution

std::unique_ptr<component> layer_convtr1d::clone(const parameter_pool* pool) const
{
    return clone_as_layer<layer_convtr1d>(pool);
}

void layer_convtr1d::reset()
{
    component::reset();
    m_frames.clear();
    m_stream_ended = false;
    // Between inputs the ring holds span - stride frames, or none if the stride is larger. The
    // frames forward appends bring it to at least span, so the highest tap position, span - 1,
    // exists.
    const int leading = m_settings.span() - m_settings.stride;
    for (int i = 0; i < leading; ++i)
        m_frames.push_back(m_backend->new_vector(output_size(), true, false));
    m_output_pool = std::make_unique<vector_pool>(output_size(), pool_spare, pool_spare);
}

void layer_convtr1d::emit_front(sequence& out, std::size_t i)
{
    if (i >= out.frames.size())
        out.frames.push_back(m_output_pool->acquire(m_backend));
    else if (!out.frames[i] || out.frames[i]->size() != output_size())
        out.frames[i] = m_output_pool->acquire(m_backend);
    vector& y = *out.frames[i];
    const vector& front = *m_frames.front();
    // The bias goes in once, on emission. Adding it with each input would count it several times
    // where windows overlap.
    if (m_bias)
        m_bias->add(y, front);
    else
        front.copy_to(y);
    auto used = m_frames.pop_front();
    m_output_pool->release(used);
}

void layer_convtr1d::forward(sequence* out, const sequence& in)
{
    if (m_stream_ended)
        reset();
    const int stride = m_settings.stride;
    const int span = m_settings.span();
    std::size_t emitted = 0;
    for (std::size_t j = 0; j < in.frames.size(); ++j) {
        const vector& x = *in.frames[j];
        require_size(x, input_size(), "transposed convolution");
        int count = stride;
        // When the stride exceeds the span, the last input appends only the frames its taps reach:
        // with stride 5 and span 3, earlier inputs append 5 and the last one 3.
        if (in.final && j + 1 == in.frames.size())
            count = std::min(stride, span - static_cast<int>(m_frames.size()));
        for (int v = 0; v < count; ++v) {
            m_frames.push_back(m_output_pool->acquire(m_backend));
            // Taps are only added to pending frames, so a frame from the pool has to start at
            // zero.
            m_frames.back()->zero();
        }
        for (int k = 0; k < m_settings.kernel; ++k)
            apply_tap(k, *m_frames[static_cast<std::size_t>(k * m_settings.dilation)], x, true);
        for (int v = 0; v < count; ++v)
            emit_front(*out, emitted++);
    }
    // Nothing more can overlap the pending frames now. With stride 2 and span 4, three inputs emit
    // two frames each and the last two leave here, eight in total.
    if (in.final)
        while (!m_frames.empty())
            emit_front(*out, emitted++);
    recycle_surplus(*out, emitted);
    out->final = in.final;
    m_stream_ended = in.final;
}

} // namespace hnni
