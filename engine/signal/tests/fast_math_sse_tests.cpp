#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_sse.h"

#include <gtest/gtest.h>

#if defined(__SSE2__)
TEST(FastMathSse, LanesAreBitIdenticalToTheScalarFunctions)
{
    for (float x = -3000.0f; x < 3000.0f; x += 0.731f) {
        alignas(16) float in[4] = {x, -x, x * 0.001f, x + 0.25f}, s[4], c[4];
        _mm_store_ps(s, dsp_fast_sin4(_mm_load_ps(in)));
        _mm_store_ps(c, dsp_fast_cos4(_mm_load_ps(in)));
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(s[i], dsp_fast_sin(in[i])) << in[i];
            ASSERT_EQ(c[i], dsp_fast_cos(in[i])) << in[i];
        }
    }
}
#endif
