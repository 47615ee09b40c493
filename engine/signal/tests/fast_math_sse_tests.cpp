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

#if defined(__x86_64__) || defined(__i386__)
#include "engine/signal/fast_math_avx.h"

namespace fast_math_avx_tests {
DSP_AVX2 void eight_lanes(const float* in, float* s, float* c)
{
    _mm256_storeu_ps(s, dsp_fast_sin8(_mm256_loadu_ps(in)));
    _mm256_storeu_ps(c, dsp_fast_cos8(_mm256_loadu_ps(in)));
}
} // namespace fast_math_avx_tests

TEST(FastMathAvx, LanesAreBitIdenticalToTheScalarFunctions)
{
    if (!dsp_processor_has_avx2())
        GTEST_SKIP() << "the processor has no AVX2";
    for (float x = -3000.0f; x < 3000.0f; x += 0.731f) {
        const float in[8] = {x, -x, x * 0.001f, x + 0.25f, -1.5707964f, 1.5707964f - x * 1e-4f, 0.0f, x * 1e-6f};
        float s[8], c[8];
        fast_math_avx_tests::eight_lanes(in, s, c);
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(s[i], dsp_fast_sin(in[i])) << in[i];
            ASSERT_EQ(c[i], dsp_fast_cos(in[i])) << in[i];
        }
    }
}
#endif
