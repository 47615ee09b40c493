/*
 * Smooths a stream by sliding a window of taps over a short history, padded at both ends with
 * repeated samples.
 */
#include "engine/models/families/pitch/fir_smoother.h"

#include <algorithm>

namespace qlslab {

fir_smoother::fir_smoother(std::vector<float> taps)
    : m_taps(taps.empty() ? std::vector<float>{1.0f} : std::move(taps))
{
}

std::vector<float> fir_smoother::default_taps()
{
    std::vector<float> taps;
    // The numerators sum to 15 * 167 - 5 * 280 = 1105, so a constant signal keeps its level.
    for (int k = -7; k <= 7; ++k)
        taps.push_back(static_cast<float>((167.0 - 5.0 * k * k) / 1105.0));
    return taps;
}

int fir_smoother::available() const
{
    return std::max(0, static_cast<int>(m_history.size()) - size() + 1);
}

void fir_smoother::push(float x)
{
    if (m_restart) {
        // Half a window of copies centres the first output on the first sample: with 15 taps it is
        // ready after 8 pushes. Leftover history is dropped here, so pop the flushed tail before
        // pushing again.
        m_history.assign(static_cast<std::size_t>(size() / 2), x);
        m_restart = false;
    }
    m_history.push_back(x);
}

float fir_smoother::pop()
{
    if (m_history.size() < m_taps.size())
        return 0.0f;
    float y = 0.0f;
    for (std::size_t i = 0; i < m_taps.size(); ++i)
        y += m_taps[i] * m_history[i];
    m_history.pop_front();
    return y;
}

void fir_smoother::flush()
{
    const float x = m_history.empty() ? 0.0f : m_history.back();
    m_history.insert(m_history.end(), m_taps.size() - 1, x);
    m_restart = true;
}

} // namespace qlslab
