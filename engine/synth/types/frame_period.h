#pragma once
// The frame periods a voice or model may declare, and the conversions from time to frames that
// stay defined for any period, time or duration a file or score can hold.

#include <cmath>
#include <cstdint>
#include <limits>

namespace qlx {

// Seconds. A finer period fills memory for a single phrase; a coarser one holds no curve worth
// the name. Real voices and models use 5 or 10 ms.
inline constexpr double min_frame_period = 0.001;
inline constexpr double max_frame_period = 0.1;

// Within the bounds above; zero, negative, infinite and NaN periods are not.
constexpr bool is_usable_frame_period(double period)
{
    return period >= min_frame_period && period <= max_frame_period;
}

// x toward zero, held within the range of Int; NaN gives 0.
template <typename Int>
Int saturate_to(double x)
{
    if (std::isnan(x))
        return 0;
    constexpr auto lowest = static_cast<double>(std::numeric_limits<Int>::lowest());
    constexpr auto highest = static_cast<double>(std::numeric_limits<Int>::max());
    if (x <= lowest)
        return std::numeric_limits<Int>::lowest();
    if (x >= highest)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(x);
}

// x to the nearest whole number, halves away from zero, held within the range of Int; NaN gives 0.
template <typename Int>
Int saturate_round_to(double x)
{
    return saturate_to<Int>(std::round(x));
}

} // namespace qlx
