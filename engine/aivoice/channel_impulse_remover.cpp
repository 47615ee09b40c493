#include "engine/aivoice/channel_impulse_remover.h"

#include "engine/inference/sequence_fitting.h"

#include <algorithm>
#include <cmath>

namespace qlx {

channel_impulse_remover::channel_impulse_remover(hnni::backend* owner, float threshold)
    : hnni::module(owner),
      m_threshold(threshold)
{
}

channel_impulse_remover::~channel_impulse_remover() = default;

void channel_impulse_remover::reset()
{
    m_left.reset();
    m_waiting.clear();
    std::fill(m_envelope.begin(), m_envelope.end(), 0.0f);
}

std::unique_ptr<hnni::vector> channel_impulse_remover::filtered(const hnni::vector& middle, const hnni::vector& right)
{
    auto out = middle.clone();
    if (!m_left)
        return out; // the first frame of a stream has no left neighbour
    const int n = std::min({middle.size(), m_left->size(), right.size()});
    if (m_envelope.size() < static_cast<std::size_t>(n))
        m_envelope.resize(static_cast<std::size_t>(n), 0.0f);
    for (int j = 0; j < n; ++j) {
        const float a = m_left->get(j);
        const float b = middle.get(j);
        const float c = right.get(j);
        const float median = std::max(std::min(a, b), std::min(std::max(a, b), c));
        const float d = std::fabs(median - b);
        float& e = m_envelope[static_cast<std::size_t>(j)];
        // Compared with the envelope from before this frame, so a spike that raises it is caught.
        const float before = e;
        e = std::max(0.995f * e, d);
        if (d > before / m_threshold + 0.01f)
            out->set(j, median);
    }
    return out;
}

void channel_impulse_remover::forward(hnni::sequence* out, const hnni::sequence& in)
{
    for (const auto& frame : in.frames)
        m_waiting.push_back(frame->clone());
    std::vector<std::unique_ptr<hnni::vector>> ready;
    while (m_waiting.size() >= 2) {
        ready.push_back(filtered(*m_waiting[0], *m_waiting[1]));
        m_left = std::move(m_waiting.front());
        m_waiting.pop_front();
    }
    // The end of the stream: the last frame has no right neighbour and goes out as it is.
    if (in.final)
        while (!m_waiting.empty()) {
            ready.push_back(std::move(m_waiting.front()));
            m_waiting.pop_front();
        }
    // out may be in: everything it held is copied above before it changes.
    const int size = ready.empty() ? 0 : ready.front()->size();
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(ready.size()), size);
    for (std::size_t k = 0; k < ready.size(); ++k)
        ready[k]->copy_to(*out->frames[k]);
}

} // namespace qlx
