#include "engine/signal/fast_math.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FastMath, FixedPointsOfTheApproximations)
{
    EXPECT_FLOAT_EQ(dsp_fast_cos(0.0f), 0.9999864f);
    EXPECT_FLOAT_EQ(dsp_fast_sin(1.5707964f), 0.9999864f);
    EXPECT_NEAR(dsp_fast_sin(0.0f), 0.0f, 4e-7);
    EXPECT_NEAR(dsp_fast_log2(1.0f), -2.4e-6, 1e-6);
    EXPECT_NEAR(dsp_fast_log2(0.0f), -127.0f, 0.5);
    EXPECT_FLOAT_EQ(dsp_fast_pow2(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(dsp_fast_pow2(1.0f), 2.0f);
    EXPECT_NEAR(dsp_fast_pow2(10.0f), 1023.99f, 0.01);
    EXPECT_EQ(dsp_fast_pow2(-500.0f), dsp_fast_pow2(-126.0f));
    EXPECT_NEAR(dsp_fast_pow2(-126.0f), 1.1755e-38f, 1e-41f);
}

TEST(FastMath, AccuracyOverWideRanges)
{
    for (double x = -100.0; x <= 100.0; x += 0.037) {
        SCOPED_TRACE(x);
        ASSERT_NEAR(dsp_fast_sin(static_cast<float>(x)), std::sin(static_cast<float>(x)), 6e-5);
        ASSERT_NEAR(dsp_fast_cos(static_cast<float>(x)), std::cos(static_cast<float>(x)), 6e-5);
    }
    // Thousands of radians still wrap to the right period; only the argument's own rounding remains.
    for (double x = -5000.0; x <= 5000.0; x += 0.37) {
        SCOPED_TRACE(x);
        ASSERT_NEAR(dsp_fast_sin(static_cast<float>(x)), std::sin(static_cast<float>(x)), 1e-3);
        ASSERT_NEAR(dsp_fast_cos(static_cast<float>(x)), std::cos(static_cast<float>(x)), 1e-3);
    }
    for (double x = 1e-6; x < 1e6; x *= 1.37) {
        SCOPED_TRACE(x);
        ASSERT_NEAR(dsp_fast_log2(static_cast<float>(x)), std::log2(x), 1.5e-4);
        ASSERT_NEAR(dsp_fast_log(static_cast<float>(x)), std::log(x), 1.2e-4);
    }
    for (double p = -20.0; p < 20.0; p += 0.173) {
        SCOPED_TRACE(p);
        ASSERT_NEAR(dsp_fast_pow2(static_cast<float>(p)) / std::exp2(p), 1.0, 6e-5);
        ASSERT_NEAR(dsp_fast_exp(static_cast<float>(p)) / std::exp(p), 1.0, 1e-4);
    }
}
