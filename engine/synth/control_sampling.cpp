#include "engine/synth/synth_engine.h"

#include <algorithm>
#include <cmath>

namespace qlx {

control_point synth_engine::sample_controls(std::size_t& cursor, double t) const
{
    if (m_control_points.empty())
        return control_point{};
    // Points may have been appended since the last call, so the cursor is an index, not an iterator.
    cursor = std::min(cursor, m_control_points.size());
    while (cursor < m_control_points.size() && t > m_control_points[cursor].time)
        ++cursor;
    if (cursor > 0)
        --cursor;
    const control_point& left = m_control_points[cursor];
    const control_point& right = cursor + 1 < m_control_points.size() ? m_control_points[cursor + 1] : left;

    const double span = right.time - left.time;
    double w = std::clamp((t - left.time) / (span + 0.00001), 0.0, 1.0);
    // Points far apart hold their values near each end and move quickly in the middle.
    if (span > 0.05) {
        const double x = std::exp(20.0 * (w - 0.5));
        w = x / (1.0 + x);
    }

    control_point result;
    result.time = t;
    for (std::size_t k = 0; k < result.params.size(); ++k)
        result.params[k] = (1.0 - w) * left.params[k] + w * right.params[k];
    for (const auto& [name, value] : left.named)
        result.named[name] = (1.0 - w) * value;
    for (const auto& [name, value] : right.named)
        result.named[name] += w * value;
    return result;
}

} // namespace qlx
