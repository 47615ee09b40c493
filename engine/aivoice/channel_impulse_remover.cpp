/*
 * Replaces sudden per-channel outliers in a stream of frames by a three-point median. Incoming
 * frames are copied into a history; while more than three are held, the second oldest is filtered
 * into the output and the oldest is retired to a pool of reusable buffers. History and envelope
 * carry over between calls, so frames must arrive in stream order, with a reset between unrelated
 * streams.
 */
#include "engine/aivoice/channel_impulse_remover.h"

#include "engine/inference/sequence_fitting.h"

#include <algorithm>
#include <cmath>

namespace qlx {
namespace {

constexpr std::size_t context_frames = 3;

} // namespace

channel_impulse_remover::channel_impulse_remover(hnni::backend* owner, float threshold)
    : hnni::module(owner),
      m_threshold(threshold)
{
}

channel_impulse_remover::~channel_impulse_remover() = default;

void channel_impulse_remover::reset()
{
    while (!m_history.empty()) {
        m_spare.push_back(std::move(m_history.front()));
        m_history.pop_front();
    }
    std::fill(m_envelope.begin(), m_envelope.end(), 0.0f);
}

std::unique_ptr<hnni::vector> channel_impulse_remover::copy_of(const hnni::vector& frame)
{
    if (m_spare.empty())
        return frame.clone();
    auto copy = std::move(m_spare.back());
    m_spare.pop_back();
    frame.copy_to(*copy);
    return copy;
}

// The second oldest history frame, filtered against the oldest and the third.
void channel_impulse_remover::filter_into(hnni::vector& target)
{
    const hnni::vector& left = *m_history[0];
    const hnni::vector& middle = *m_history[1];
    const hnni::vector& right = *m_history[2];
    middle.copy_to(target);
    const int n = std::min({left.size(), middle.size(), right.size(), static_cast<int>(m_envelope.size())});
    for (int j = 0; j < n; ++j) {
        const float a = left.get(j);
        const float b = middle.get(j);
        const float c = right.get(j);
        // Median without sorting: a = 0.1, b = 0.9, c = 0.2 gives max(0.1, min(0.9, 0.2)) = 0.2,
        // so d is 0.7.
        const float median = std::max(std::min(a, b), std::min(std::max(a, b), c));
        const float d = std::fabs(median - b);
        float& e = m_envelope[static_cast<std::size_t>(j)];
        // Compared with the envelope from before this frame, so a spike that raises it is caught.
        const float before = e;
        e = std::max(0.995f * e, d);
        // With a threshold of 0.5 and an envelope of 0.02 the limit is 0.05: a deviation of 0.06
        // is replaced, and raises the next limit to about 0.13. The 0.01 lets tiny deviations pass
        // while the envelope is still zero.
        if (d > before / m_threshold + 0.01f)
            target.set(j, median);
    }
}

void channel_impulse_remover::forward(hnni::sequence* out, const hnni::sequence& in)
{
    // out may be in: every input frame is copied before out changes.
    for (const auto& frame : in.frames)
        m_history.push_back(copy_of(*frame));
    if (m_history.size() <= context_frames)
        return;
    const int channels = m_history.front()->size();
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(m_history.size() - context_frames), channels);
    m_envelope.resize(static_cast<std::size_t>(std::max(channels, 0)), 0.0f);
    for (std::size_t k = 0; m_history.size() > context_frames; ++k) {
        filter_into(*out->frames[k]);
        // Retired after filtering, which reads it as the left neighbour. The next left neighbour
        // is the unfiltered middle frame, so corrections do not feed into later medians.
        m_spare.push_back(std::move(m_history.front()));
        m_history.pop_front();
    }
}

} // namespace qlx
