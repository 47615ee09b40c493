#pragma once
// A position computed in floating point (from a voice's settings or a model's output) as an index
// within [lo, hi], truncated toward zero; a value that is no number gives lo. Converting an
// out-of-range float to an integer is undefined, so every such index goes through here.

#include <cmath>

namespace qlx {

inline int clamped_index(double x, int lo, int hi)
{
    if (!(x > lo))
        return lo;
    if (!(x < hi))
        return hi;
    return static_cast<int>(std::trunc(x));
}

} // namespace qlx
