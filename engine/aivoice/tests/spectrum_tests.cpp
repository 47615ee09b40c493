#include "engine/aivoice/aspiration_shaper.h"
#include "engine/aivoice/fast_math.h"
#include "engine/aivoice/filter_spectrum_shapers.h"
#include "engine/aivoice/harmonic_reshaper.h"
#include "engine/aivoice/log_polar.h"
#include "engine/synth/frame_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace aivoice_test {
namespace {

TEST(FastMath, KnownValues)
{
    struct Case {
        const char* name;
        float got;
        float expected;
        float tolerance;
    };
    const float pi = 3.14159265f;
    const Case cases[] = {
        {"log2(1)", qlx::fast_log2(1.0f), 0.0f, 1e-4f},
        {"log2(8)", qlx::fast_log2(8.0f), 3.0f, 1e-3f},
        {"pow2(3)", qlx::fast_pow2(3.0f), 8.0f, 1e-3f},
        {"sin(pi/2)", qlx::fast_sin(pi / 2), 1.0f, 1e-3f},
        {"sin(-pi/2)", qlx::fast_sin(-pi / 2), -1.0f, 1e-3f},
        {"cos(0)", qlx::fast_cos(0.0f), 1.0f, 1e-3f},
        {"sin(7pi/2)", qlx::fast_sin(7 * pi / 2), -1.0f, 1e-3f},
        {"log(e^2)", qlx::fast_log(std::exp(2.0f)), 2.0f, 0.05f},
        {"exp(1)", qlx::fast_exp(1.0f), std::exp(1.0f), 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.got, c.expected, c.tolerance);
    }
    EXPECT_EQ(qlx::fast_pow2(-200.0f), qlx::fast_pow2(-126.0f));
    // Arguments beyond the float range end at the range's ends instead of overflowing.
    EXPECT_GT(qlx::fast_pow2(1000.0f), 1e38f);
    EXPECT_EQ(qlx::fast_exp(std::nanf("")), 0.0f);
}

TEST(LogPolar, RoundTripKeepsMagnitudesAndPhasesAndElementOne)
{
    std::vector<float> buffer{-2.0f, 7.0f, 0.5f, -0.25f, 1.0f, 1.0f, -3.0f, 0.1f};
    std::vector<float> l(4);
    std::vector<float> p(4);
    qlx::spectrum_to_log_polar(l.data(), p.data(), buffer.data(), 8);
    std::vector<float> back(8, 0.0f);
    back[1] = 7.0f;
    qlx::spectrum_from_log_polar(back.data(), l.data(), p.data(), 8);
    EXPECT_NEAR(back[0], 2.0f, 2e-3f); // the sign at 0 Hz is lost
    EXPECT_EQ(back[1], 7.0f);
    for (int i = 2; i < 8; ++i)
        EXPECT_NEAR(back[static_cast<std::size_t>(i)], buffer[static_cast<std::size_t>(i)], 3e-3f) << i;
}

TEST(LogPolar, EqualiserCurveActsOnTheLowerHalfOfTheBins)
{
    std::vector<float> l(512, 0.0f);
    qlx::add_spectral_eq_log(l.data(), 512, {1000.0f, 6.0f}, 1.0f, 11025.0f);
    EXPECT_EQ(l[22], 0.0f);
    EXPECT_NEAR(l[23], 0.6907755f, 1e-6f);
    EXPECT_NEAR(l[255], 0.6907755f, 1e-6f);
    EXPECT_EQ(l[256], 0.0f);

    std::vector<float> out_of_order(512, 0.0f);
    qlx::add_spectral_eq_log(out_of_order.data(), 512, {2000.0f, 0.0f, 1000.0f, 3.0f}, 1.0f, 11025.0f);
    EXPECT_NEAR(out_of_order[23], 3.0f * 0.115129255f, 1e-6f);
    EXPECT_EQ(out_of_order[22], 0.0f);
}

// A flat spectrum of unit bins: the aspiration gain's effect per frequency.
std::vector<float> flat_spectrum(int n)
{
    std::vector<float> buffer(static_cast<std::size_t>(n), 0.0f);
    buffer[0] = 1.0f;
    for (int k = 1; k < n / 2; ++k)
        buffer[static_cast<std::size_t>(2 * k)] = 1.0f;
    return buffer;
}

float bin_magnitude(const std::vector<float>& b, int k)
{
    return std::hypot(b[static_cast<std::size_t>(2 * k)], b[static_cast<std::size_t>(2 * k + 1)]);
}

TEST(FilterSpectrumShapers, AspirationGainByBand)
{
    const int n = 1024; // bins of 21.5 Hz at 22,050 Hz
    const float nyquist = 11025.0f;
    const auto bin_of = [&](float hz) { return static_cast<int>(hz / (nyquist / (n / 2))); };
    struct Case {
        float aspiration;
        float harmonic;
        float low_hz;
        float low_factor;
        float high_hz;
        float high_factor;
    };
    const Case cases[] = {
        {0.5f, 0.5f, 200.0f, 0.5f, 5000.0f, 0.5f},
        {2.0f, 0.5f, 200.0f, std::pow(2.0f, 0.7f), 3000.0f, 2.0f},
        {0.25f, 1.0f, 1000.0f, 0.475f, 8000.0f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aspiration);
        auto b = flat_spectrum(n);
        const float ratio = (c.aspiration + 0.1f) / (c.harmonic + 0.1f);
        qlx::shape_aspiration_filter_spectrum(b.data(), n, 220.0f, 1.0f, ratio, c.aspiration, {}, 0.0f, nyquist);
        EXPECT_NEAR(bin_magnitude(b, bin_of(c.low_hz)), c.low_factor, 2e-3f);
        EXPECT_NEAR(bin_magnitude(b, bin_of(c.high_hz)), c.high_factor, 2e-3f);
    }
}

TEST(FilterSpectrumShapers, NeutralControlsAndDamagedPitchLeaveTheSpectrum)
{
    const int n = 512;
    const auto original = flat_spectrum(n);
    for (const float f0 : {220.0f, 0.0f, -5.0f, 20000.0f}) {
        SCOPED_TRACE(f0);
        auto b = original;
        // A bend below the threshold, neutral formants: only the conversion's rounding remains.
        qlx::shape_harmonic_filter_spectrum(b.data(), n, f0, 1.0f, qlx::bend_parameter(1.0, 0.005), 1.0f, {}, 1.0f,
                                            11025.0f);
        for (int k = 1; k < n / 2; ++k)
            ASSERT_NEAR(bin_magnitude(b, k), 1.0f, 2e-3f) << k;
        // A formant shift and a glottal change with a pitch that is no pitch do nothing harmful.
        qlx::shape_harmonic_filter_spectrum(b.data(), n, f0, 1.0f, 2.0f, 1.3f, {}, 1.0f, 11025.0f);
        for (float x : b)
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(HarmonicReshaper, UnchangedPitchShapeAndFormantsKeepTheLevels)
{
    std::vector<float> levels{1.0f, 0.5f, 0.25f, 0.2f, 0.1f};
    const auto original = levels;
    qlx::reshape_harmonic_levels(levels.data(), 5, 220.0f, 1.0f, 220.0f, 1.0f, 1.0f, 22050.0f, {});
    for (std::size_t i = 0; i < levels.size(); ++i)
        EXPECT_NEAR(levels[i], original[i], 0.01f * original[i]) << i;

    // A change of glottal shape alone keeps the fundamental.
    qlx::reshape_harmonic_levels(levels.data(), 5, 220.0f, 1.0f, 220.0f, 2.0f, 1.0f, 22050.0f, {});
    EXPECT_NEAR(levels[0], original[0], 0.01f);
    EXPECT_NE(levels[3], original[3]);

    // Fewer than three harmonics, a new pitch and a formant shift: a flat envelope, no overrun.
    std::vector<float> two{1.0f, 0.5f};
    qlx::reshape_harmonic_levels(two.data(), 2, 3000.0f, 1.0f, 3100.0f, 1.0f, 1.2f, 22050.0f, {});
    EXPECT_TRUE(std::isfinite(two[0]) && std::isfinite(two[1]));
}

// The cubic through the levels of the four harmonics around a point's frequency, held under the
// largest of them, in the order of operations the envelope keeps.
float envelope_point(const std::vector<float>& levels, int m, float f0, float nyquist)
{
    const int count = static_cast<int>(levels.size());
    const float f = static_cast<float>(m) * nyquist / 1024.0f;
    const double q = f / f0;
    const int k = std::max(q > count ? count : static_cast<int>(std::trunc(q)), 1);
    const auto level = [&](int h) { return levels[static_cast<std::size_t>(std::max(h, 1) - 1)]; };
    const float a = level(k - 1), b = level(k), c = level(k + 1), d = level(k + 2);
    const float t = (f - static_cast<float>(k) * f0) / f0;
    const float cubic = a * t * (t - 1.0f) * (t - 2.0f) / -6.0f + b * (t + 1.0f) * (t - 1.0f) * (t - 2.0f) * 0.5f
        + c * (t + 1.0f) * t * (t - 2.0f) * -0.5f + d * (t + 1.0f) * t * (t - 1.0f) / 6.0f;
    return std::min(cubic, std::max({a, b, c, d}));
}

// The pitch-shift path computes only the envelope points it reads: those must be the points of
// the whole envelope, bit for bit, the falling tail included; the points below the tail, computed
// eight at a time where the processor allows, are those of the cubic computed one by one.
TEST(HarmonicReshaper, EnvelopePointsComputedAloneMatchTheWholeEnvelope)
{
    struct Case {
        int harmonics;
        float f0;
    };
    for (const auto& c : {Case{3, 3000.0f}, Case{12, 400.0f}, Case{50, 220.0f}, Case{120, 45.0f}}) {
        SCOPED_TRACE(c.harmonics);
        std::vector<float> levels(static_cast<std::size_t>(c.harmonics));
        for (std::size_t i = 0; i < levels.size(); ++i)
            levels[i] = -6.0f * std::log2(static_cast<float>(i + 1)) + 3.0f * std::sin(0.9f * static_cast<float>(i));
        const auto whole = qlx::harmonic_envelope(levels, 1024, c.f0, 11025.0f);
        std::vector<bool> needed(1024, false);
        for (std::size_t m = 0; m < needed.size(); m += 37)
            needed[m] = true;
        const auto sparse = qlx::harmonic_envelope(levels, 1024, c.f0, 11025.0f, &needed);
        const auto tail_start = static_cast<std::size_t>(static_cast<float>(c.harmonics - 1) * c.f0 / 11025.0f * 1024) + 1;
        for (std::size_t m = 0; m < needed.size(); ++m) {
            if (needed[m] || m > tail_start) {
                ASSERT_EQ(sparse[m], whole[m]) << m;
            }
            if (m + 1 < tail_start) {
                ASSERT_EQ(whole[m], envelope_point(levels, static_cast<int>(m), c.f0, 11025.0f)) << m;
            }
        }
    }
}

TEST(AspirationShaper, ToneFarAboveTheRestIsCutAndTheFrameStaysReal)
{
    const int n = 512;
    std::vector<float> segment(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        segment[static_cast<std::size_t>(i)] =
            0.001f * std::sin(0.37f * i * i) + std::sin(2.0f * 3.14159265f * 64 * i / n);
    std::vector<float> re(static_cast<std::size_t>(n)), im(re.size()), logmag(re.size()), work(2 * re.size());
    qlx::shape_aspiration_spectrum(segment.data(), re.data(), im.data(), logmag.data(), work.data(), n, 0.0f, 0.35f, 10,
                                   {}, 0.0f, 11025.0f);
    float peak = 0.0f;
    for (float x : re)
        peak = std::max(peak, std::fabs(x));
    EXPECT_LT(peak, 0.5f); // the tone stands far above its surroundings and is brought down
}

// With nothing to shape (no comb, no peak above the margin, no equaliser) the frame goes through
// the real transforms and comes back as it was, down to rounding; its top bins, which the shaper
// sets from the one below, are empty.
TEST(AspirationShaper, UnshapedFrameComesBackThroughTheRealTransforms)
{
    for (const int n : {4, 64, 512}) {
        SCOPED_TRACE(n);
        std::vector<float> segment(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            segment[static_cast<std::size_t>(i)] = 0.3f + std::sin(2.0f * 3.14159265f * i / n)
                + 0.5f * std::cos(2.0f * 3.14159265f * (n / 4 - 1) * i / n + 0.4f);
        std::vector<float> re(static_cast<std::size_t>(n)), im(re.size()), logmag(re.size()), work(2 * re.size());
        qlx::shape_aspiration_spectrum(segment.data(), re.data(), im.data(), logmag.data(), work.data(), n, 0.0f,
                                       100.0f, 10, {}, 0.0f, 11025.0f);
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(re[static_cast<std::size_t>(i)], segment[static_cast<std::size_t>(i)], 1e-5f) << i;
    }
}

} // namespace
} // namespace aivoice_test
