// Block and chunk indices of times anywhere on the time axis, which reaches far beyond the
// output any buffer holds: a whole number of blocks outside int stops at its ends, NaN is 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace LRS
{
inline int clampToBlockIndex (double blocks) noexcept
{
    constexpr auto lowest = (double) std::numeric_limits<int>::min(), highest = (double) std::numeric_limits<int>::max();
    return std::isnan (blocks) ? 0 : (int) std::clamp (blocks, lowest, highest);
}
} // namespace LRS
