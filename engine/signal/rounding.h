#pragma once
// Rounding to the nearest integer, halves away from zero, for lengths and sample positions
// derived from float or double times. Callable from any thread.
#include <cmath>

inline int sgm_round_half_away(float v)
{
    return static_cast<int>(std::round(v));
}

inline int sgm_round_half_away(double v)
{
    return static_cast<int>(std::round(v));
}
