// Constants and shapes shared by the pitch models.
#pragma once

#include "model/TimeAxis.h"

#include <cmath>
#include <cstdint>

namespace PitchModelMath
{
inline constexpr double pi = 3.14159;
inline constexpr int64_t shortestTransition = 2756250; // 1/256 quarter
inline constexpr int64_t shortestVibratoFade = 5512500; // 1/128 quarter
inline constexpr int64_t modulationFade = 11025000;    // 1/64 quarter

inline double sigmoid (double x, double k, double d)
{
    // At 10 the exponential curve is within 0.005 % of its limit, so cutting it off there leaves
    // no visible step. d may be negative for a falling step.
    const auto xk = x * k;
    if (xk < -10.0)
        return 0.0;
    if (xk > 10.0)
        return d;
    return d / (1.0 + std::exp (-xk));
}

// Flooring rounds negative offsets away from zero; 0.5 seconds at 120 bpm is exactly one quarter.
inline int64_t secondsToBlicks (float seconds, double tempo) { return (int64_t) std::floor (seconds * tempo / 60.0 * (double) Blicks::perQuarter); }
} // namespace PitchModelMath
