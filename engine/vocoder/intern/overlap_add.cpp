/*
 * Keeps a running sum of two hops, used per frame in the order advance, add, emit, with one more
 * emit for the tail once the last frame is out.
 */
#include "engine/vocoder/intern/overlap_add.h"

#include <algorithm>
#include <cmath>

namespace nhv {

hop_overlap_add::hop_overlap_add(int hop, float gain) : m_hop(hop)
{
    const auto two_hop = static_cast<std::size_t>(2 * hop);
    m_sum.assign(two_hop, 0.0f);
    m_window.resize(two_hop);
    // Copies of this window one hop apart add up to gain: for hop 4, entries 1 and 5 sum to it.
    for (std::size_t i = 0; i < two_hop; ++i)
        m_window[i] = 0.5f * gain * (1.0f - std::cos(static_cast<float>(2.0 * M_PI * i / (2.0 * hop))));
}

void hop_overlap_add::clear()
{
    std::fill(m_sum.begin(), m_sum.end(), 0.0f);
}

void hop_overlap_add::advance()
{
    std::copy(m_sum.begin() + m_hop, m_sum.end(), m_sum.begin());
    // The freed hop must be zeroed, or the old tail would be counted twice.
    std::fill(m_sum.begin() + m_hop, m_sum.end(), 0.0f);
}

void hop_overlap_add::add(const std::vector<float>& segment)
{
    for (std::size_t n = 0; n < m_sum.size(); ++n)
        m_sum[n] += m_window[n] * segment[n];
}

void hop_overlap_add::emit(frmbuf_sequence& out, float_pool& pool, bool tail) const
{
    auto block = pool.acquire();
    const auto from = m_sum.begin() + (tail ? m_hop : 0);
    std::copy(from, from + m_hop, block->begin());
    out.data.push_back(std::move(block));
}

} // namespace nhv
