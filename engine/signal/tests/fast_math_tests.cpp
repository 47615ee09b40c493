/*
 * Bounds the error of the scalar fast functions and of the array functions dsp_sincos_floats and
 * dsp_exp_floats against the standard library. The fast ones are approximations, so they get
 * pinned values at a few points and then loose tolerances over wide sweeps. The array ones are
 * held to one unit in the last place, with the spacing of floats worked out anew for each expected
 * value.
 */
#include "engine/signal/fast_math.h"
#include "engine/signal/precise_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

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
    // Exponents below -126 are held at -126, so the result stops at 2^-126, the smallest normal
    // float, and does not run down to zero.
    EXPECT_EQ(dsp_fast_pow2(-500.0f), dsp_fast_pow2(-126.0f));
    EXPECT_NEAR(dsp_fast_pow2(-126.0f), 1.1755e-38f, 1e-41f);
}

TEST(FastMath, AccuracyOverWideRanges)
{
    for (double x = -100.0; x <= 100.0; x += 0.037) {
        SCOPED_TRACE(x);
        // The library gets the same rounded float, so the error of converting x from double is not
        // charged to the approximation.
        ASSERT_NEAR(dsp_fast_sin(static_cast<float>(x)), std::sin(static_cast<float>(x)), 6e-5);
        ASSERT_NEAR(dsp_fast_cos(static_cast<float>(x)), std::cos(static_cast<float>(x)), 6e-5);
    }
    // Thousands of radians still wrap to the right period; only the argument's own rounding remains.
    for (double x = -5000.0; x <= 5000.0; x += 0.37) {
        SCOPED_TRACE(x);
        ASSERT_NEAR(dsp_fast_sin(static_cast<float>(x)), std::sin(static_cast<float>(x)), 1e-3);
        ASSERT_NEAR(dsp_fast_cos(static_cast<float>(x)), std::cos(static_cast<float>(x)), 1e-3);
    }
    // Growing by a factor of 1.37 puts about two samples in each octave; a fixed step would crowd
    // them all into the top few.
    for (double x = 1e-6; x < 1e6; x *= 1.37) {
        SCOPED_TRACE(x);
        ASSERT_NEAR(dsp_fast_log2(static_cast<float>(x)), std::log2(x), 1.5e-4);
        ASSERT_NEAR(dsp_fast_log(static_cast<float>(x)), std::log(x), 1.2e-4);
    }
    for (double p = -20.0; p < 20.0; p += 0.173) {
        SCOPED_TRACE(p);
        // The results run from 2^-20 to 2^20, so the error is measured as a ratio; one absolute
        // bound could not suit both ends.
        ASSERT_NEAR(dsp_fast_pow2(static_cast<float>(p)) / std::exp2(p), 1.0, 6e-5);
        ASSERT_NEAR(dsp_fast_exp(static_cast<float>(p)) / std::exp(p), 1.0, 1e-4);
    }
}

// Every quadrant, both signs and thousands of radians: within one unit in the last place of
// the true value of the float angle. An odd count runs the wide path and its scalar tail.
TEST(PreciseMath, SincosWithinOneUlpOfTheTrueValues)
{
    std::vector<float> angles{0.0f, -0.0f, 0.7853982f, -0.7853982f, 1.5707964f, 3.1415927f, -4.712389f, 1e-30f};
    for (double x = -6000.0; x <= 6000.0; x += 1.37)
        angles.push_back(static_cast<float>(x));
    for (double x = -7.0; x <= 7.0; x += 0.0131)
        angles.push_back(static_cast<float>(x));
    if (angles.size() % 2 == 0)
        angles.push_back(2.5e6f);
    std::vector<float> sines(angles.size()), cosines(angles.size());
    dsp_sincos_floats(angles.data(), sines.data(), cosines.data(), static_cast<int>(angles.size()));
    // Gap between |v| and the next float above it: about 1.2e-7 at 1 but 6e-8 at 0.5. Heading for
    // 2 moves upward because a sine or cosine never exceeds 1.
    const auto ulp = [](double v) {
        const float f = std::fabs(static_cast<float>(v));
        return std::nextafter(f, 2.0f) - f;
    };
    for (std::size_t i = 0; i < angles.size(); ++i) {
        SCOPED_TRACE(angles[i]);
        const double s = std::sin(static_cast<double>(angles[i]));
        const double c = std::cos(static_cast<double>(angles[i]));
        ASSERT_LE(std::fabs(sines[i] - s), ulp(s));
        ASSERT_LE(std::fabs(cosines[i] - c), ulp(c));
    }
}

// Both ends of the float range, NaN, and an odd count for the scalar tail.
TEST(PreciseMath, ExpWithinOneUlpAndSaturatesLikeTheLibrary)
{
    // 88.7 still gives a finite float and 89 overflows to infinity; -103 gives a subnormal and
    // -104 rounds to zero.
    std::vector<float> x{0.0f, -0.0f, 1.0f, -1.0f, 88.7f, 89.0f, -87.0f, -103.0f, -104.0f, 1e30f, -1e30f};
    for (double v = -90.0; v <= 90.0; v += 0.173)
        x.push_back(static_cast<float>(v));
    if (x.size() % 2 == 0)
        x.push_back(0.5f);
    // NaN goes last so that y.back() is its result and the loop below can stop one short; no error
    // bound holds for a NaN.
    x.push_back(std::nanf(""));
    std::vector<float> y(x.size());
    dsp_exp_floats(x.data(), y.data(), static_cast<int>(x.size()));
    EXPECT_TRUE(std::isnan(y.back()));
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        SCOPED_TRACE(x[i]);
        const float want = std::exp(x[i]);
        // Infinity needs the equality test, since inf - inf is NaN and would fail the bound.
        if (std::isinf(want) || want == 0.0f)
            ASSERT_EQ(y[i], want);
        else
            ASSERT_LE(std::fabs(y[i] - want), std::nextafter(want, 2 * want) - want);
    }
}
