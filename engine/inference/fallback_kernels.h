#pragma once
// The inner loop of the portable float products: out[i] = column[i] × v + out[i], each product
// rounded before the addition.

namespace hnni::fallback {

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

} // namespace hnni::fallback
