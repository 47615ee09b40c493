/*
 * Holds the four-lane SSE sine and cosine, and the eight-lane AVX2 sine, cosine, logarithms and
 * exponentials, to the results of the scalar functions. Each test loads a vector of floats, runs
 * the wide functions, stores the lanes back to memory and compares each one with a scalar call on
 * the same input. The AVX2 intrinsics sit in DSP_AVX2 helpers that take plain float pointers, and
 * the tests reach those helpers only after dsp_processor_has_avx2() has returned true.
 */
#include "engine/signal/fast_math.h"
#include "engine/signal/fast_math_sse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#if defined(__SSE2__)
TEST(FastMathSse, LanesAreBitIdenticalToTheScalarFunctions)
{
    for (float x = -3000.0f; x < 3000.0f; x += 0.731f) {
        // The aligned load and store intrinsics need 16-byte addresses; the alignas covers in, s
        // and c alike.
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

#include <cstdint>
#include <cstring>

namespace fast_math_avx_tests {
DSP_AVX2 void eight_lanes(const float* in, float* s, float* c)
{
    _mm256_storeu_ps(s, dsp_fast_sin8(_mm256_loadu_ps(in)));
    _mm256_storeu_ps(c, dsp_fast_cos8(_mm256_loadu_ps(in)));
}

DSP_AVX2 void log_exp_lanes(const float* in, float* log2, float* log, float* pow2, float* exp)
{
    const __m256 x = _mm256_loadu_ps(in);
    _mm256_storeu_ps(log2, dsp_fast_log2_8(x));
    _mm256_storeu_ps(log, dsp_fast_log8(x));
    _mm256_storeu_ps(pow2, dsp_fast_pow2_8(x));
    _mm256_storeu_ps(exp, dsp_fast_exp8(x));
}

// Compares representations: a NaN matches the same NaN, which == would refuse, and 0.0 differs
// from -0.0.
bool same_bits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace fast_math_avx_tests

TEST(FastMathAvx, LanesAreBitIdenticalToTheScalarFunctions)
{
    // Building for x86 does not promise an AVX2 processor, and running the helper without one
    // would end in an illegal instruction.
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

// Bit patterns spread over every exponent and both signs (zeros, subnormals, infinities and NaN
// included), then arguments whose power of two leaves the exponent field and wraps around.
TEST(FastMathAvx, LogAndExpLanesAreBitIdenticalToTheScalarFunctions)
{
    if (!dsp_processor_has_avx2())
        GTEST_SKIP() << "the processor has no AVX2";
    std::vector<float> in;
    // The counter has 64 bits because a 32-bit one would wrap before passing 0xffffffff and the
    // loop would not end. The step of 458759 gives 9363 patterns, about 18 for each exponent and
    // sign.
    for (std::uint64_t bits = 0; bits <= 0xffffffffu; bits += 0x10001u * 7u) {
        float x;
        const auto pattern = static_cast<std::uint32_t>(bits);
        std::memcpy(&x, &pattern, sizeof x);
        in.push_back(x);
    }
    for (float x : {0.0f, -0.0f, 1.0f, -126.0f, -126.5f, 127.99f, 128.0f, 255.0f, 256.5f, 384.0f, 1e9f, 3e9f, 1e19f,
                    1e20f, -1e20f, HUGE_VALF, -HUGE_VALF, NAN})
        in.push_back(x);
    // Each call reads eight floats from &in[i], so the length must be a multiple of eight: 9363 +
    // 18 = 9381 values take three more to reach 9384.
    while (in.size() % 8 != 0)
        in.push_back(0.5f);
    for (std::size_t i = 0; i < in.size(); i += 8) {
        float log2[8], log[8], pow2[8], exp[8];
        fast_math_avx_tests::log_exp_lanes(&in[i], log2, log, pow2, exp);
        for (std::size_t lane = 0; lane < 8; ++lane) {
            const float x = in[i + lane];
            ASSERT_TRUE(fast_math_avx_tests::same_bits(log2[lane], dsp_fast_log2(x))) << x;
            ASSERT_TRUE(fast_math_avx_tests::same_bits(log[lane], dsp_fast_log(x))) << x;
            ASSERT_TRUE(fast_math_avx_tests::same_bits(pow2[lane], dsp_fast_pow2(x))) << x;
            ASSERT_TRUE(fast_math_avx_tests::same_bits(exp[lane], dsp_fast_exp(x))) << x;
        }
    }
}
#endif
