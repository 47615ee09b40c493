#pragma once
// Counts and lengths stored as floats in the engine's flat model arrays, truncated toward zero.
// Stateless.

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

} // namespace qlx
