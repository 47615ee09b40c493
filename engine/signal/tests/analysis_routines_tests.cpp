/*
 * Checks the analysis helpers against signals whose answer is known in closed form: sums of
 * cosines, silence, single impulses and rows of a freshly built table. Frame i is centred on
 * sample i * hop * fs, so each signal is made long enough to cover the frames whose values are
 * compared. Unvoiced frames are marked by an f0 of zero.
 */
#include "engine/signal/analysis_routines.h"

#include "engine/signal/glottal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace analysis_routines_tests {
// Harmonic k (1-based) of amplitude 1 / k and phase 0.3 k at f0 Hz.
std::vector<float> harmonic_signal(int n, float f0, float fs, int harmonics)
{
    std::vector<float> x(n, 0.0f);
    for (int i = 0; i < n; ++i)
        for (int k = 1; k <= harmonics; ++k)
            x[i] += static_cast<float>(std::cos(2 * M_PI * k * f0 * i / fs + 0.3 * k) / k);
    return x;
}
} // namespace analysis_routines_tests

TEST(AnalysisRoutines, WindowSizeFollowsTheLowestF0)
{
    const float f0[] = {0, 200, 100};
    // The unvoiced frame is ignored and 100 Hz is the lowest pitch. Four periods of it take 4 *
    // 441 = 1764 samples, and the next power of two is 2048.
    EXPECT_EQ(sgm_analysis_window_size(f0, 3, 44100, 4), 2048);
    const float unvoiced[] = {0, 0};
    EXPECT_EQ(sgm_analysis_window_size(unvoiced, 2, 44100, 4), 256); // 1000 Hz: d = 88
}

TEST(AnalysisRoutines, RefineF0MovesTowardsTheTrueFrequency)
{
    const float fs = 8000;
    const auto x = analysis_routines_tests::harmonic_signal(800, 210, fs, 3);
    // Frame 1 is centred on sample 0.05 * 8000 = 400, the middle of the signal. The array is
    // refined in place, and the unvoiced entry has to stay exactly zero.
    float f0[] = {0, 200};
    sgm_refine_f0(x.data(), 800, f0, 2, fs, 0.05f);
    EXPECT_EQ(f0[0], 0.0f);
    EXPECT_NEAR(f0[1], 210.0f, 0.5f);
    // Silence offers nothing to measure, so the estimates must come back unchanged rather than as
    // zero or NaN.
    const std::vector<float> silence(800, 0.0f);
    float g[] = {0, 200, 3000};
    sgm_refine_f0(silence.data(), 800, g, 3, fs, 0.05f);
    EXPECT_EQ(g[1], 200.0f);
    EXPECT_EQ(g[2], 3000.0f);
}

TEST(AnalysisRoutines, HarmonicAnalysisByMeasurementAndByPeaks)
{
    const float fs = 8000, f0v = 200;
    const auto x = analysis_routines_tests::harmonic_signal(1600, f0v, fs, 5);
    const float f0[] = {0, f0v, f0v};
    for (int method : {1, 0}) {
        SCOPED_TRACE(method);
        // The -1 shows that an unvoiced frame's count is left untouched, not set to zero.
        int counts[3] = {-1, -1, -1};
        float* amplitudes[3] = {};
        float* phases[3] = {};
        sgm_analyze_harmonics(x.data(), 1600, f0, 3, 6, method, fs, 0.05f, 4, counts, amplitudes, phases);
        EXPECT_EQ(counts[0], -1);
        ASSERT_EQ(counts[2], 6);
        // Frame 2 is centred on sample 800, which is 20 whole periods of 200 Hz, so the expected
        // phase of harmonic k reduces to 0.3 k.
        const int c = static_cast<int>(std::lround(2 * 0.05 * fs));
        for (int k = 1; k <= 5; ++k) {
            EXPECT_NEAR(amplitudes[2][k - 1], 1.0 / k, method ? 1e-3 : 0.03) << k;
            const double expected = std::remainder(2 * M_PI * k * f0v * c / fs + 0.3 * k, 2 * M_PI);
            EXPECT_NEAR(std::remainder(phases[2][k - 1] - expected, 2 * M_PI), 0.0, method ? 1e-3 : 0.05) << k;
        }
        // The signal has five harmonics and six are requested, so the sixth must come out near
        // zero.
        EXPECT_LT(amplitudes[2][5], method ? 1e-3 : 0.03);
        for (int i = 1; i < 3; ++i) {
            std::free(amplitudes[i]);
            std::free(phases[i]);
        }
    }
}

TEST(AnalysisRoutines, PeakPickingStaysOffDcAndNyquist)
{
    const int N = 16;
    std::vector<float> logmag(N / 2 + 1, 0.0f), phase(N / 2 + 1, 0.0f);
    // The other bins hold log magnitude 0, amplitude 1, while exp(9) is about 8103, so a limit of
    // 100 separates the two cases.
    logmag[0] = 9.0f;
    logmag[N / 2] = 9.0f;
    float a[3], p[3];
    sgm_pick_harmonic_peaks(logmag.data(), phase.data(), N, 3, a, p, 16, 3.9f); // harmonic 3 near Nyquist
    for (float v : a)
        EXPECT_LT(v, 100.0f); // exp(9) only if bin 0 or the Nyquist bin were taken as a peak
}

TEST(AnalysisRoutines, RdMatchingFindsTheTableEntry)
{
    std::vector<float> rd(20);
    for (int i = 0; i < 20; ++i)
        rd[i] = 0.3f + 0.12f * i;
    sgm_lf_table* table = sgm_create_lf_table(rd.data(), 20, 30);
    for (int target : {0, 7, 19}) {
        SCOPED_TRACE(target);
        std::vector<float> a(30);
        for (int j = 0; j < 30; ++j)
            a[j] = std::sqrt(table->spectra[target][j]) * 3.0f;
        // The factor 3 shows that the match depends on the spectrum's shape and not on its gain.
        // Inner rows may be off by 0.06, half the table's step of 0.12.
        const float found = sgm_match_rd(a.data(), 30, table);
        if (target == 0 || target == 19)
            EXPECT_EQ(found, rd[target]);
        else
            EXPECT_NEAR(found, rd[target], 0.06f);
    }
    EXPECT_EQ(sgm_match_rd(nullptr, 0, table), rd[0]);
    sgm_delete_lf_table(table);
    sgm_delete_lf_table(nullptr);
}

TEST(AnalysisRoutines, SmallHelpers)
{
    const std::vector<float> constant(12, 2.5f);
    float* s = sgm_skewed_moving_average(constant.data(), 12, 4);
    for (int i = 0; i < 12; ++i)
        EXPECT_FLOAT_EQ(s[i], 2.5f);
    std::free(s);
    std::vector<float> x(40, 0.0f);
    x[17] = 5.0f;
    EXPECT_EQ(sgm_find_outlier(x.data(), 40), 17);
    EXPECT_EQ(sgm_find_outlier(x.data(), 0), 0);
    const int centres[] = {0, 20};
    const int lengths[] = {4, 0};
    float out[2];
    const std::vector<float> ones(40, 1.0f);
    sgm_local_mean(ones.data(), 40, centres, lengths, 2, out);
    // The window of 4 around sample 0 covers two samples inside the signal, but the sum is still
    // divided by 4: 2 / 4 = 0.5. A length of zero gives 0.
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], 0.0f);
    // An impulse three samples after the centre has a group delay of 3 samples.
    std::vector<float> impulse(32, 0.0f);
    impulse[19] = 1.0f;
    std::vector<float> delay(17);
    sgm_group_delay(impulse.data(), 32, delay.data(), nullptr, nullptr);
    for (float d : delay)
        EXPECT_NEAR(d, 3.0f, 1e-4);
}
