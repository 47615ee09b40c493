/*
 * Tests the LF glottal pulse model from its parameters to its spectrum and waveform, together with
 * the root finder and the arc tangent. A shape value rd becomes a dsp_lf_params, from which
 * dsp_lf_solve derives the constants of the pulse; dsp_lf_spectrum and dsp_lf_waveform take the
 * same parameters and return arrays the caller frees. The arc tangent is compared with the library
 * after rounding to float, and its two- and four-lane forms are compared with the scalar form bit
 * by bit.
 */
#include "engine/signal/arc_tangent.h"
#include "engine/signal/glottal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

TEST(LfFromRd, BothBranchesAndTheirJump)
{
    // te, tp and ta are fractions of the period T0, not seconds. The last two rows lie on either
    // side of rd = 2.7, where te jumps from 0.787 to 0.807, and the row for 0.1 shows ta held at a
    // small positive value.
    struct Case {
        float rd, te, tp, ta;
    } cases[] = {{1.0f, 0.65002f, 0.48436f, 0.038f},
                 {0.1f, 0.14725f, 0.11915f, 1e-6f},
                 {2.7f, 0.80692f, 0.52346f, 0.11963f},
                 {2.6999f, 0.78699f, 0.51018f, 0.11960f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rd);
        dsp_lf_params p;
        dsp_lf_from_rd(&p, c.rd, 0.01f, 1.0f);
        EXPECT_NEAR(p.te, c.te, 2e-5);
        EXPECT_NEAR(p.tp, c.tp, 2e-5);
        EXPECT_NEAR(p.ta, c.ta, 2e-5);
        EXPECT_EQ(p.T0, 0.01f);
        EXPECT_EQ(p.Ee, 1.0f);
    }
}

TEST(LfSolve, ConstantsAndZeroNetFlow)
{
    dsp_lf_params p;
    dsp_lf_from_rd(&p, 1.0f, 0.01f, 1.0f);
    dsp_lf_model m;
    dsp_lf_solve(&m, p);
    EXPECT_NEAR(m.epsilon, 2631.3f, 0.5f);
    EXPECT_NEAR(m.alpha, 280.65f, 0.1f);
    EXPECT_NEAR(m.E0, 0.1835f, 1e-3);
    EXPECT_EQ(m.k, 1.0f);
    // Integral of the flow derivative over one period.
    double area = 0;
    const int steps = 200000;
    const double dt = m.T / steps;
    // Midpoint rule over one period, in steps of 5e-8 s. Up to te the flow derivative is a growing
    // sine; after it, an exponential return that starts near -1 and reaches exactly 0 at T. The
    // two areas must cancel, or the flow would not come back to its starting level after each
    // period.
    for (int i = 0; i < steps; ++i) {
        const double t = (i + 0.5) * dt;
        area += (t <= m.te ? m.E0 * std::exp(m.alpha * t) * std::sin(m.wg * t)
                           : -1.0 / (m.epsilon * m.ta) *
                                 (std::exp(-m.epsilon * (t - m.te)) - std::exp(-m.epsilon * (m.T - m.te)))) *
                dt;
    }
    EXPECT_NEAR(area, 0.0, 1e-7);

    // te, tp and ta are relative, so changing T0 alone keeps the shape. The solver works with T =
    // 0.00125 s, and k = T / T0 = 1.25 records the stretch.
    p.T0 = 0.001f; // 1 kHz: solved on a stretched axis
    dsp_lf_solve(&m, p);
    EXPECT_EQ(m.T, 0.00125f);
    EXPECT_FLOAT_EQ(m.k, 1.25f);
}

TEST(LfSpectrum, MagnitudeAtTheFundamental)
{
    dsp_lf_params p;
    dsp_lf_from_rd(&p, 1.0f, 0.01f, 1.0f);
    const float f[] = {100.0f, 300.0f};
    float phase[2];
    float* m = dsp_lf_spectrum(f, 2, phase, p);
    EXPECT_NEAR(m[0], 0.0018154f, 2e-6);
    EXPECT_LT(m[1], m[0]);
    EXPECT_TRUE(std::isfinite(phase[0]));
    std::free(m);
    // With no frequencies the phase pointer may be null; free accepts the result whether or not it
    // is null.
    float* none = dsp_lf_spectrum(f, 0, nullptr, p);
    std::free(none);

    // Frequencies evaluated eight or four at a time and one at a time give identical results;
    // 21 of them take every width, for a shape without and one with the return-phase tail term.
    dsp_lf_params long_return;
    // An rd of 2.9 lies beyond the jump at 2.7, so the two shapes come from different branches.
    dsp_lf_from_rd(&long_return, 2.9f, 0.004f, 0.7f);
    for (const dsp_lf_params& params : {p, long_return}) {
        std::vector<float> many(21);
        for (size_t i = 0; i < many.size(); ++i)
            many[i] = (i == 3 ? 0.0f : 1234.5f) + 517.25f * static_cast<float>(i);
        std::vector<float> phases(many.size());
        // 21 = 8 + 8 + 4 + 1, so the last frequency is left to be evaluated alone.
        float* all = dsp_lf_spectrum(many.data(), static_cast<int>(many.size()), phases.data(), params);
        for (size_t i = 0; i < many.size(); ++i) {
            float phase;
            float* one = dsp_lf_spectrum(&many[i], 1, &phase, params);
            // Exact equality is intended: a value must not depend on where in the list its
            // frequency stands.
            EXPECT_EQ(all[i], one[0]) << many[i];
            EXPECT_EQ(phases[i], phase) << many[i];
            std::free(one);
        }
        std::free(all);
    }
}

TEST(LfWaveform, PhasesEndWhereTheModelSays)
{
    dsp_lf_params p;
    dsp_lf_from_rd(&p, 1.0f, 0.01f, 1.0f);
    // One period is 0.01 * 44100 = 441 samples and te falls at 0.65002 * 441 = 286.7. The 600
    // samples asked for run past the period, and the pulse is not repeated: the rest is zero.
    float* w = dsp_lf_waveform(44100, 600, p);
    EXPECT_NEAR(w[286], -1.0f, 0.02f);       // the negative peak at te, sample 286.6
    EXPECT_LT(w[287], 0.0f);                 // last open-phase sample
    EXPECT_LT(w[440], 0.0f);                 // return phase runs to sample 440
    EXPECT_EQ(w[441], 0.0f);
    EXPECT_EQ(w[599], 0.0f);
    std::free(w);
}

TEST(FindRoot, BrentConvergesOrReturnsTheMidpoint)
{
    // The function is -2 at 0 and 25 at 3, so the interval brackets a root. The void pointer
    // carries the caller's context, which is not needed here.
    auto cubic = [](void*, float x) { return x * x * x - 2.0f; };
    EXPECT_NEAR(dsp_find_root(cubic, nullptr, 0.0f, 3.0f), std::cbrt(2.0f), 1e-6);
    // x * x + 1 never changes sign, so there is no root to close in on and the midpoint (1 + 5) /
    // 2 = 3 comes back.
    auto positive = [](void*, float x) { return x * x + 1.0f; };
    EXPECT_EQ(dsp_find_root(positive, nullptr, 1.0f, 5.0f), 3.0f);
}

TEST(ArcTangent, EqualsTheLibraryOnceRoundedToSinglePrecision)
{
    unsigned s = 7;
    // A fixed seed makes a failure repeatable. The upper 24 bits fit a float exactly, and the
    // result lies in [-1, 1).
    auto next = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    };
    for (int i = 0; i < 300000; ++i) {
        // The scales on y and the occasional tiny x spread the ratio y / x over many orders of
        // magnitude, from near zero to very steep angles.
        const float scale = (i % 3 == 0) ? 1e-3f : (i % 3 == 1 ? 1.0f : 1e3f);
        const double y = next() * scale, x = next() * (i % 5 == 0 ? 1e-4f : 1.0f);
        ASSERT_EQ(static_cast<float>(dsp_arc_tangent2(y, x)), static_cast<float>(std::atan2(y, x))) << y << " " << x;
    }
    // With zeros the sign picks the answer: atan2(0.0, -2.0) is pi and atan2(-0.0, -2.0) is -pi.
    // These are compared as doubles, without rounding.
    for (double y : {0.0, -0.0, 1.0, -1.0})
        for (double x : {0.0, -0.0, 2.0, -2.0})
            EXPECT_EQ(dsp_arc_tangent2(y, x), std::atan2(y, x)) << y << " " << x;
}

#if defined(__SSE2__)
namespace glottal_tests {
using lanes_form = void (*)(const double* y, const double* x, double* out);

// Takes four pairs in two calls so that it shares the lanes_form signature with four_lanes and one
// loop can drive both.
void two_lanes(const double* y, const double* x, double* out)
{
    _mm_storeu_pd(out, dsp_arc_tangent2_pair(_mm_loadu_pd(y), _mm_loadu_pd(x)));
    _mm_storeu_pd(out + 2, dsp_arc_tangent2_pair(_mm_loadu_pd(y + 2), _mm_loadu_pd(x + 2)));
}

// May run only where dsp_processor_has_avx2() is true; the table of cases stores its address
// without calling it.
DSP_AVX2 void four_lanes(const double* y, const double* x, double* out)
{
    _mm256_storeu_pd(out, dsp_arc_tangent2_quad(_mm256_loadu_pd(y), _mm256_loadu_pd(x)));
}
} // namespace glottal_tests

// The two- and four-lane forms must give the scalar form's bits in every quadrant, in each range
// of the reduction, and through the library for zeros and non-finite inputs.
TEST(ArcTangent, VectorFormsGiveTheScalarBits)
{
    std::vector<double> values = {0.0, -0.0, 1e-300, -3e-9, 0.5, -0.66, 0.66, 0.7, -1.0, 2.4142,
                                  2.41421356237309504880, -2.5, 1e6, HUGE_VAL, -HUGE_VAL, NAN};
    unsigned s = 11;
    for (int i = 0; i < 2000; ++i) {
        s = s * 1664525u + 1013904223u;
        // Even steps give values in [-4, 4) and odd ones in [-0.005, 0.005), so small and moderate
        // ratios both occur.
        values.push_back((static_cast<double>(s >> 8) / (1u << 24) - 0.5) * (i % 2 == 0 ? 8.0 : 1e-2));
    }
    const auto same_bits = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    struct Case {
        const char* name;
        glottal_tests::lanes_form form;
        bool available;
    };
    const Case cases[] = {{"two lanes", glottal_tests::two_lanes, true},
                          {"four lanes", glottal_tests::four_lanes, dsp_processor_has_avx2()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.available)
            continue;
        for (size_t i = 0; i + 1 < values.size(); ++i) {
            for (double x : {values[i + 1], -values[i + 1], 1.0}) {
                // The four lanes hold different arguments, so a result in the wrong lane shows up.
                // Lane 2 negates both arguments of lane 0, which moves the angle to the opposite
                // quadrant.
                const double ys[4] = {values[i], -values[i + 1] * 0.37, -values[i], values[i + 1] * 3.1};
                const double xs[4] = {x, x, -x, x * 0.5};
                double got[4];
                c.form(ys, xs, got);
                for (int lane = 0; lane < 4; ++lane) {
                    const double want = dsp_arc_tangent2(ys[lane], xs[lane]);
                    // Two NaNs count as equal whatever their sign and payload bits; anything else
                    // must match in every bit.
                    ASSERT_TRUE(same_bits(got[lane], want) || (std::isnan(got[lane]) && std::isnan(want)))
                        << ys[lane] << " " << xs[lane];
                }
            }
        }
    }
}
#endif
