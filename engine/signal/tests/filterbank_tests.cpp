/*
 * Checks the shape of Bark and mel band weights and how they are applied to spectra. The builders
 * return a dsp_filterbank with a row of bin weights per band, read directly here and released with
 * dsp_filterbank_delete. Applying the bank to one spectrum returns an array the caller frees;
 * applying it to many frames returns an array of such arrays, which must match the single calls
 * byte for byte whatever the thread count.
 */
#include "engine/signal/filterbank.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

TEST(Filterbank, BarkBandsFallAwayFromTheirCentre)
{
    const int m = 2000;
    const float x = 8000; // bin j at 4 j Hz
    dsp_filterbank* fb = dsp_filterbank_bark(m, 10, x);
    for (int j = 0; j < m; ++j)
        ASSERT_EQ(fb->weights[0][j], 0.0f);
    // Band 6 is flat from 5.5 to 6.5 Bark, which is bins 158 to 196 here. Its level E6 is read
    // from the band itself, so the checks below concern only the shape.
    const float* w = fb->weights[6];
    float E6 = 0;
    for (int j = 0; j < m; ++j) {
        const double z = 6 * std::asinh(x * j / m / 600.0);
        if (z > 5.5 && z < 6.5)
            E6 = w[j];
    }
    ASSERT_GT(E6, 0.0f);
    for (int j = 0; j < m; ++j) {
        SCOPED_TRACE(j);
        const double z = 6 * std::asinh(x * j / m / 600.0);
        const double delta = 6 - z;
        // The limits stay 0.01 to 0.02 Bark clear of each corner, so that rounding at a corner
        // cannot put a bin on the wrong side.
        if (z > 5.52 && z < 6.48) {
            EXPECT_EQ(w[j], E6);
        } else if (delta > -1.29 && delta < -0.51) { // 25 dB per Bark above the centre: 0.01 at 7.3 Bark
            // At 7 Bark delta is -1, which gives 10^-1.25, about 0.056 of the flat level.
            const double expected = std::pow(10.0, 2.5 * (delta + 0.5));
            EXPECT_NEAR(w[j] / E6, expected, 0.003 * expected);
        } else if (delta > 0.51 && delta < 2.49) { // 10 dB per Bark below: 0.1 at 4.5, 0.01 at 3.5
            // At 4 Bark delta is 2, which gives 10^-1.5, about 0.032 of the flat level.
            const double expected = std::pow(10.0, 0.5 - delta);
            EXPECT_NEAR(w[j] / E6, expected, 0.003 * expected);
        } else if (delta < -1.31 || delta > 2.51) {
            EXPECT_EQ(w[j], 0.0f);
        }
    }
    dsp_filterbank_delete(fb);
    dsp_filterbank_delete(nullptr);
}

TEST(Filterbank, MelBandsStayInsideTheSpectrum)
{
    const int m = 257;
    const float e = 100;
    dsp_filterbank* fb = dsp_filterbank_mel(m, 20, 16000, 0, 8000, 2, e); // bin of f: f * 257 / 8000
    EXPECT_EQ(fb->first[0], 0);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(fb->first[i], 0);
        EXPECT_LE(fb->end[i], m);
        int peak = 0;
        for (int k = 0; k < m; ++k) {
            EXPECT_GE(fb->weights[i][k], 0.0f);
            EXPECT_LE(fb->weights[i][k], 1.0f);
            // Counts the bins with a weight of exactly 1; each band, however narrow, must have
            // one.
            peak += fb->weights[i][k] == 1.0f;
        }
        EXPECT_GE(peak, 1);
        // At least e Hz below and above the centre (not below 0 Hz), before rounding to bins.
        EXPECT_LE(fb->end[i] * 8000.0f / m, 8000.0f + e + 32);
    }
    const std::vector<float> zero(m, 0.0f);
    // Silence gives a finite floor, ln(1e-15) = -34.54, and not minus infinity. With 1 as the last
    // argument it gives exactly 0.
    float* log_bands = dsp_filterbank_apply(fb, zero.data(), 0, 0, 0);
    float* cube_bands = dsp_filterbank_apply(fb, zero.data(), 0, 0, 1);
    for (int i = 0; i < 20; ++i) {
        EXPECT_NEAR(log_bands[i], -34.54f, 0.01f);
        EXPECT_EQ(cube_bands[i], 0.0f);
    }
    std::free(log_bands);
    std::free(cube_bands);
    dsp_filterbank_delete(fb);
}

TEST(Filterbank, FramesInParallelEqualOneByOne)
{
    dsp_filterbank* fb = dsp_filterbank_mel(129, 12, 8000, 50, 4000, 1, 30);
    const int F = 37;
    std::vector<std::vector<float>> spectra(F, std::vector<float>(129));
    // The rows only borrow the spectra's storage, so spectra must not be resized while they are in
    // use.
    std::vector<const float*> rows(F);
    for (int f = 0; f < F; ++f) {
        for (int k = 0; k < 129; ++k)
            spectra[f][k] = 1.0f + std::sin(0.1f * k * (f + 1));
        rows[f] = spectra[f].data();
    }
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        float** out = dsp_filterbank_apply_frames(fb, rows.data(), F, 0, 0, 0);
        for (int f = 0; f < F; ++f) {
            float* one = dsp_filterbank_apply(fb, rows[f], 0, 0, 0);
            EXPECT_EQ(std::memcmp(one, out[f], sizeof(float) * 12), 0);
            std::free(one);
            // Each frame's array is a separate allocation, freed before the outer array that holds
            // the pointers.
            std::free(out[f]);
        }
        std::free(out);
    }
    // The thread count outlives the test, so it goes back to one per processor.
    omp_set_num_threads(omp_get_num_procs());
    dsp_filterbank_delete(fb);
}
