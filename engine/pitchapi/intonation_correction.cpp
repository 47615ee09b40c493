#include "engine/pitchapi/intonation_correction.h"

#include "engine/synth/types/frame_period.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlx::api {

namespace {

// The level of the curve over [first, end): a mean weighted towards flat stretches, so a
// vibrato or a transition inside the window counts little.
double robust_level(const std::vector<float>& curve, std::int64_t first, std::int64_t end)
{
    const auto last = static_cast<std::int64_t>(curve.size()) - 1;
    double weighted = 0.0;
    double weights = 0.0;
    for (std::int64_t i = first; i < end; ++i) {
        const double here = curve[static_cast<std::size_t>(i)];
        const double after = i < last ? curve[static_cast<std::size_t>(i + 1)] : here;
        double roughness = std::abs(after - here) + 0.1;
        // The backward term starts at the third frame, as the correction was tuned.
        if (i >= 2)
            roughness += std::abs(curve[static_cast<std::size_t>(i - 1)] - here);
        const double w = 1.0 / roughness;
        weighted += w * here;
        weights += w;
    }
    return weighted / weights;
}

// Notes just longer than the minimum get part of the correction.
double length_factor(double duration, double min_duration)
{
    const double r = duration - min_duration;
    if (r >= 0.1)
        return 1.0;
    return r > 0.0 ? 10.0 * r : 0.0;
}

double edge_ramp(std::int64_t frames_left)
{
    return frames_left > 9 ? 1.0 : static_cast<double>(frames_left) / 10.0;
}

} // namespace

void correct_intonation(std::vector<float>& curve, const std::vector<f0_note>& notes, const f0_request& request,
                        double frame_period)
{
    const double strength = request.correction_strength;
    if (!(strength > 0.0))
        return;
    const auto size = static_cast<std::int64_t>(curve.size());
    double start = 0.0;
    for (const f0_note& note : notes) {
        const double end = start + note.duration;
        const double onset = start;
        start = end;
        if (is_plain_rest(note))
            continue;
        // Held to 32 bits, so that the differences below stay within 64.
        const std::int64_t s = saturate_to<std::int32_t>(onset / frame_period);
        const std::int64_t f = saturate_to<std::int32_t>(end / frame_period);
        const std::int64_t n = f - s;
        const auto a = saturate_to<std::int64_t>(0.25 * static_cast<double>(n) + static_cast<double>(s));
        const std::int64_t b = std::min(size, saturate_to<std::int64_t>(0.75 * static_cast<double>(n) + static_cast<double>(s)));
        if (b <= a || a < 0)
            continue;
        const double deviation = note.pitch - robust_level(curve, a, b);
        if (std::abs(deviation) <= request.correction_tolerance)
            continue;
        const double amount = strength * deviation * length_factor(note.duration, request.correction_min_duration);
        for (std::int64_t k = s; k < std::min(size, f); ++k) {
            const std::int64_t j = k - s;
            float& value = curve[static_cast<std::size_t>(k)];
            const double ramp_in = static_cast<double>(std::min<std::int64_t>(j, 10)) / 10.0;
            value = static_cast<float>(value + amount * ramp_in * edge_ramp(n - j));
        }
    }
}

} // namespace qlx::api
