/*
 * Checks the Kalman filter and its backward smoother, the lag measures and the mapping from lags
 * to frequencies, on signals whose answers are known in closed form. The smoother consumes the
 * filter's means and variances, so the filter runs first. The lag measures write into rows
 * supplied by the caller, whereas the other routines return memory that the test frees.
 */
#include "engine/signal/pitch_tracking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

TEST(PitchTracking, KalmanIsTheRunningAverageAndTheSmootherItsLastValue)
{
    const int n = 6;
    const float v = 3.0f;
    std::vector<float> y(n, v), q(n, 0.0f), r(n, 1.0f), var(n);
    // Only the first step adds variance, so the state stays constant afterwards. Starting from 0
    // with variance 1, the means run 1.5, 2, 2.25 and the variances 1/2, 1/3, 1/4.
    q[0] = 1.0f;
    float ll = 0.0f;
    float* mean = dsp_kalman_filter(y.data(), q.data(), r.data(), n, var.data(), &ll, 0.0f);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(mean[i], v * (i + 1) / (i + 2), 1e-5) << i;
    EXPECT_NEAR(var[n - 1], 1.0f / (n + 1), 1e-6);
    EXPECT_TRUE(std::isfinite(ll));
    float* smooth = dsp_rts_smoother(mean, var.data(), q.data(), n);
    // A constant state is best known from all the data, so every smoothed value equals the last
    // filtered one, 18/7.
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(smooth[i], mean[n - 1], 1e-5) << i;
    std::free(mean);
    std::free(smooth);
    EXPECT_EQ(dsp_kalman_filter(y.data(), q.data(), r.data(), 0, var.data(), nullptr, 0.0f), nullptr);
}

TEST(PitchTracking, LagMeasuresOfAPeriodicSignal)
{
    const int N = 400, P = 20, T = 70;
    std::vector<float> x(N);
    for (int i = 0; i < N; ++i)
        x[i] = std::sin(2 * M_PI * i / P) + 0.3f * std::sin(4 * M_PI * i / P + 1);
    // With lengths of 60, the first frame covers 70 to 130 and stays inside the signal for every
    // lag tested.
    const int centres[] = {100, 380};
    const int lengths[] = {60, 60};
    std::vector<float> a(2 * T), b(2 * T);
    float* rows_cmnd[] = {a.data(), a.data() + T};
    dsp_lag_measure(x.data(), N, centres, lengths, 2, T, DSP_LAG_CMND, rows_cmnd);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_LT(a[P], 1e-4f);
    EXPECT_LT(a[2 * P], 1e-4f);
    // Half a period flips the fundamental while the second harmonic repeats, so this lag must not
    // look like a match.
    EXPECT_GT(a[P / 2], 0.5f);
    // Frame 1 starts at 350 and ends at 410 > N: every lag reads past the end.
    for (int t = 1; t < T; ++t)
        EXPECT_EQ(a[T + t], 1.0f) << t;
    float* rows_corr[] = {b.data(), b.data() + T};
    dsp_lag_measure(x.data(), N, centres, lengths, 2, T, DSP_LAG_CORRELATION, rows_corr);
    EXPECT_NEAR(b[0], 1.0f, 1e-5);
    EXPECT_NEAR(b[P], 1.0f, 1e-3);
    // Where the frame overruns the signal, correlation reports 0 while the other measure reports
    // 1; both mean no match.
    EXPECT_EQ(b[T + 3], 0.0f);
    const std::vector<float> flat(N, 2.0f);
    dsp_lag_measure(flat.data(), N, centres, lengths, 1, T, DSP_LAG_CORRELATION, rows_corr);
    EXPECT_EQ(b[0], 0.0f); // 0 / 0 maps to 0
}

TEST(PitchTracking, LagRowsMapOntoFrequencies)
{
    // Each entry equals its own index, so an interpolated result reads directly as the lag it was
    // taken at.
    const float row[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float* rows[] = {row};
    const float f[] = {1000, 2000, 4000};
    float** out = dsp_lag_to_freq(rows, 1, 10, 8000, f, 3);
    EXPECT_NEAR(out[0][0], 8.0f, 1e-5); // lag 8000 / 1000
    EXPECT_NEAR(out[0][1], 4.0f, 1e-5);
    EXPECT_NEAR(out[0][2], 2.0f, 1e-5);
    std::free(out[0]);
    std::free(out);
    // A row with a single lag offers nothing to interpolate between, and the call returns null.
    EXPECT_EQ(dsp_lag_to_freq(rows, 1, 1, 8000, f, 3), nullptr);
}
