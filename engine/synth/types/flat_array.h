#pragma once
// Reading the engine's flat float arrays: counts and lengths stored as floats, truncated toward
// zero, and runs of values copied out. Stateless.

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qlx {

// The count a stored float holds; NaN reads as -1 and magnitudes too large for any array are
// clamped, so that callers compare it with the data left instead of overflowing.
inline std::int64_t stored_count(float value)
{
    if (std::isnan(value))
        return -1;
    constexpr double limit = 4.0e18;
    return static_cast<std::int64_t>(std::trunc(std::fmax(-limit, std::fmin(limit, static_cast<double>(value)))));
}

// Copies n values that the caller has checked to be there and moves position past them.
inline void take_floats(float* target, const float*& position, std::int64_t n)
{
    std::copy(position, position + n, target);
    position += n;
}

} // namespace qlx
