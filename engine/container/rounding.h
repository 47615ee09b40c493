#pragma once
// Rounding to the nearest integer with halves away from zero, as roundf does, but inline.
// Frame codes must round exactly like roundf, since stored frames were made with it.

#include <cmath>
#include <cstdint>

namespace nofs {

inline float round_half_away(float value)
{
    // Below 2^23 every float has a fraction part that subtracts exactly; above it every float
    // is already whole (and NaN or infinity falls through to roundf).
    if (!(std::fabs(value) < 8388608.0f))
        return std::roundf(value);
    const float whole = static_cast<float>(static_cast<int32_t>(value));
    const float fraction = value - whole;
    if (fraction >= 0.5f)
        return whole + 1.0f;
    if (fraction <= -0.5f)
        return whole - 1.0f;
    return whole;
}

} // namespace nofs
