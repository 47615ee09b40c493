#pragma once
// The four-value raised-cosine code of a position or a frame value in the timbre encoders:
// value k is the cosine at phase offset (1 - k) / 4 of a period of 1, raised to [0, 1].

#include <cmath>

namespace qlx {

inline float cyclic_code(float v, int k)
{
    const float angle = ((1.0f - static_cast<float>(k)) * 0.25f + v) * 6.2831855f;
    return static_cast<float>((static_cast<double>(std::cos(angle)) + 1.0) * 0.5);
}

} // namespace qlx
