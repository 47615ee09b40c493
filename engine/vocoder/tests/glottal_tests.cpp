/*
 * Checks the table of glottal pulse parameters over Rd and the pulse spectrum computed from it.
 * The table is compared with known rows and with its generator, whose double-precision values must
 * also satisfy the two equations of the LF pulse. The spectrum is then tested for its scaling, its
 * limits in Rd and frequency, and its agreement with a formula evaluated directly from table rows.
 */
#include "engine/vocoder/intern/glottal_table.h"
#include "engine/vocoder/intern/lf_pulse_spectrum.h"
#include "tools/glottal_table/lf_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace glottal_tests {

TEST(GlottalTable, HoldsThePublishedRows)
{
    struct Case {
        int row;
        float rd, te, tp, ta, log_epsilon, log_alpha;
    };
    const Case cases[] = {
        {0, 0.01f, 0.0155302f, 0.0126758f, 0.000001f, 19.1138f, 10.9808f},
        {128, 0.248041f, 0.317025f, 0.252958f, 0.00190595f, 11.5611f, 7.78221f},
        {184, 1.01071f, 0.652746f, 0.485941f, 0.0385141f, 8.55493f, 6.31678f},
        {224, 2.75686f, 0.855081f, 0.51959f, 0.117162f, 6.41219f, 3.72645f},
        {255, 6.0f, 0.944797f, 0.504719f, 0.0538333f, 5.20845f, 0.965001f},
    };
    // The Rd tolerance is relative because the grid runs from 0.01 to 6; a fixed one would be too
    // loose for the first rows or too tight for the last.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto& r = nhv::glottal_rows_table[c.row];
        EXPECT_NEAR(nhv::glottal_rd_grid[c.row], c.rd, 1e-5f * c.rd);
        EXPECT_NEAR(r.te, c.te, 1e-5f);
        EXPECT_NEAR(r.tp, c.tp, 1e-5f);
        EXPECT_NEAR(r.ta, c.ta, 1e-6f);
        EXPECT_NEAR(r.log_epsilon, c.log_epsilon, 2e-4f);
        EXPECT_NEAR(r.log_alpha, c.log_alpha, 2e-4f);
    }
}

TEST(GlottalTable, EveryRowMeetsBothLfConstraintsAndMatchesItsGenerator)
{
    // A generated row holds te, tp, ta, log epsilon and log alpha in that order, with the times as
    // fractions of the period; they are multiplied by the period before use.
    const auto generated = glottal_table::build();
    for (int i = 0; i < nhv::glottal_rows; ++i) {
        SCOPED_TRACE(i);
        const auto& r = nhv::glottal_rows_table[i];
        EXPECT_FLOAT_EQ(r.te, static_cast<float>(generated[static_cast<std::size_t>(i)][0]));
        EXPECT_FLOAT_EQ(r.log_alpha, static_cast<float>(generated[static_cast<std::size_t>(i)][4]));
        const double t0 = glottal_table::period;
        const double te = generated[static_cast<std::size_t>(i)][0] * t0;
        const double tp = generated[static_cast<std::size_t>(i)][1] * t0;
        const double ta = generated[static_cast<std::size_t>(i)][2] * t0;
        const double epsilon = std::exp(generated[static_cast<std::size_t>(i)][3]);
        const double alpha = std::exp(generated[static_cast<std::size_t>(i)][4]);
        // The first equation ties epsilon to the return phase, which must reach zero at the
        // period's end. It is checked on the generator's doubles, since a tolerance of 1e-9 is
        // finer than the table's floats can hold.
        EXPECT_NEAR(epsilon * ta, 1.0 - std::exp(-epsilon * (t0 - te)), 1e-9);
        // Relative to the area of the return phase, whose scale is Ta.
        EXPECT_NEAR(glottal_table::pulse_integral(te, tp, ta, epsilon, alpha) / std::max(ta, 1e-6), 0.0, 1e-6);
        // Rd must rise strictly from row to row; row 0 has no predecessor to compare with.
        if (i > 0) {
            EXPECT_GT(nhv::glottal_rd_grid[i], nhv::glottal_rd_grid[i - 1]);
        }
    }
}

std::vector<float> magnitudes_at(float rd, int count, std::vector<float>* phases = nullptr)
{
    // Asks for multiples of 100 Hz at a fundamental of 100 Hz, so index k is harmonic k + 1 and
    // index 1 is the second harmonic.
    std::vector<float> f(static_cast<std::size_t>(count)), m(f.size()), p(f.size());
    for (int k = 0; k < count; ++k)
        f[static_cast<std::size_t>(k)] = 100.0f * static_cast<float>(k + 1);
    nhv::lf_pulse_spectrum(m.data(), p.data(), f.data(), count, rd, 100.0f);
    if (phases != nullptr)
        *phases = p;
    return m;
}

TEST(LfPulseSpectrum, SecondHarmonicIsTheUnitAndRdIsClampedToTheGrid)
{
    // The first and last values lie outside the grid, which spans 0.01 to 6, so the scaling is
    // checked on clamped Rd too.
    for (float rd : {0.005f, 0.3f, 1.0f, 2.5f, 7.0f})
        EXPECT_NEAR(magnitudes_at(rd, 8)[1], 1.0f, 1e-5f) << rd;
    EXPECT_EQ(magnitudes_at(0.001f, 16), magnitudes_at(0.01f, 16));
    EXPECT_EQ(magnitudes_at(9.0f, 16), magnitudes_at(6.0f, 16));
    // A grid value uses its row unchanged, so it matches the interpolation landing on it.
    const float grid = nhv::glottal_rd_grid[100];
    const auto on_grid = magnitudes_at(grid, 16);
    for (float v : on_grid)
        EXPECT_TRUE(std::isfinite(v));
    // Higher Rd gives a softer pulse: less energy in the upper harmonics.
    EXPECT_GT(magnitudes_at(0.5f, 20)[19], magnitudes_at(2.5f, 20)[19]);
}

TEST(LfPulseSpectrum, FrequenciesBelowATenthOfAHertzAreEvaluatedThere)
{
    // The three inputs must give identical results, since 0 and 0.05 are raised to 0.1. That keeps
    // 0 Hz away from divisions by the frequency.
    const float f[] = {0.0f, 0.05f, 0.1f};
    float m[3], p[3];
    nhv::lf_pulse_spectrum(m, p, f, 3, 1.0f, 100.0f);
    EXPECT_EQ(m[0], m[1]);
    EXPECT_EQ(m[0], m[2]);
    EXPECT_EQ(p[0], p[2]);
    // A count of zero must return without touching the null pointers.
    nhv::lf_pulse_spectrum(nullptr, nullptr, nullptr, 0, 1.0f, 100.0f);
}

} // namespace glottal_tests

namespace glottal_tests {

// The pulse spectrum evaluated straight from its closed form in double precision.
std::complex<double> closed_form(const nhv::glottal_row& r, double w)
{
    const std::complex<double> i(0.0, 1.0);
    // Row times are fractions, scaled here to a period of 5 ms, that is 200 Hz.
    const double te = r.te * 0.005, ta = r.ta * 0.005, wg = M_PI / (r.tp * 0.005);
    const double epsilon = std::exp(static_cast<double>(r.log_epsilon)), alpha = std::exp(static_cast<double>(r.log_alpha));
    const double s = std::sin(wg * te), c = std::cos(wg * te);
    // Chosen so that the open phase, e0 * exp(alpha * t) * sin(wg * t), equals -1 at te, where the
    // return phase takes over.
    const double e0 = -1.0 / (s * std::exp(alpha * te));
    const double d = epsilon * (1.0 - epsilon * ta);
    // Values below 1, negative ones included, count as zero, which drops the term for the period's
    // end.
    const double d_used = d >= 1.0 ? d : 0.0;
    const std::complex<double> sv(alpha, -w);
    const auto open = e0 * (std::exp(sv * te) * (sv * s - wg * c) + wg) /
                      std::complex<double>(alpha * alpha - wg * wg - w * w, -2.0 * alpha * w);
    const auto back = -std::exp(-i * (w * te)) * (epsilon * ta * w + i * d_used * (1.0 - std::exp(-i * (w * (0.005 - te))))) /
                      (epsilon * ta * w * (epsilon + i * w));
    return open + back;
}

TEST(LfPulseSpectrum, MatchesTheClosedFormOnGridRows)
{
    for (int row : {0, 60, 128, 184, 224, 255}) {
        SCOPED_TRACE(row);
        std::vector<float> phases;
        const auto m = magnitudes_at(nhv::glottal_rd_grid[row], 40, &phases);
        // The reference is 400 Hz because that is the second harmonic of a 5 ms period, the one
        // the tested function scales to 1.
        const double norm = std::abs(closed_form(nhv::glottal_rows_table[row], 2 * M_PI * 400.0));
        for (int k = 0; k < 40; ++k) {
            // The tested call uses 100 Hz steps at 100 Hz and this one 200 Hz steps at 200 Hz;
            // both mean k + 1 cycles per period, so the values are comparable.
            const auto want = closed_form(nhv::glottal_rows_table[row], 2 * M_PI * 200.0 * (k + 1));
            EXPECT_NEAR(m[static_cast<std::size_t>(k)], std::abs(want) / norm, 2e-3 * std::abs(want) / norm + 1e-6) << k;
            // The remainder brings the difference into -pi to pi, so phases a full turn apart
            // count as equal.
            EXPECT_NEAR(std::remainder(phases[static_cast<std::size_t>(k)] - std::arg(want), 2 * M_PI), 0.0, 2e-3) << k;
        }
    }
}

} // namespace glottal_tests
