#pragma once
// Inner loops of the portable backend, which the JIT backend's portable paths share so that
// both compute the same values.

#include <algorithm>

namespace hnni::fallback {

// The inner loop of the float products: out[i] = column[i] × v + out[i], each product rounded
// before the addition.

// Four rows at a time, written so that the compiler packs them into one vector register; out
// never shares storage with the matrix column.
inline void add_scaled_column(float* __restrict out, const float* __restrict column, float v, int count)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const float p0 = column[i] * v;
        const float p1 = column[i + 1] * v;
        const float p2 = column[i + 2] * v;
        const float p3 = column[i + 3] * v;
        out[i] = p0 + out[i];
        out[i + 1] = p1 + out[i + 1];
        out[i + 2] = p2 + out[i + 2];
        out[i + 3] = p3 + out[i + 3];
    }
    for (; i < count; ++i) {
        const float product = column[i] * v;
        out[i] = product + out[i];
    }
}

// Zeroes the probabilities below ratio × the largest one and returns the sum of those kept.
inline float prune_below_ratio(float* probabilities, int n, float ratio)
{
    float largest = 0.0f;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, probabilities[i]);
    const float threshold = ratio * largest;
    float kept = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (threshold > probabilities[i])
            probabilities[i] = 0.0f;
        else
            kept += probabilities[i];
    }
    return kept;
}

} // namespace hnni::fallback
