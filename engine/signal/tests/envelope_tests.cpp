/*
 * Checks spectral envelopes, warped axes, minimum phase and noise ratio on inputs with a simple
 * known result. Frequencies passed as small fractions are in cycles per sample, so a harmonic's
 * bin is its number times that fraction times the transform length. Most routines return an array
 * that the caller must free.
 */
#include "engine/signal/cepstrum.h"
#include "engine/signal/envelope.h"
#include "engine/signal/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <vector>

TEST(CepstralSmooth, FlatSpectrumGivesItsLogarithm)
{
    const int len = 1024;
    std::vector<float> flat(len / 2 + 1, 2.5f);
    std::vector<float> cepstrum(len / 2 + 1);
    float* e = dsp_cepstral_smooth(flat.data(), len, 40, cepstrum.data(), 0.01f);
    // The input covers bins 0 .. len / 2, but the result is read over the full length. A constant
    // spectrum has a constant logarithm, so just the zeroth cepstral coefficient is nonzero.
    for (int k = 0; k < len; k += 37)
        EXPECT_NEAR(e[k], std::log(2.5f), 2e-3);
    EXPECT_NEAR(cepstrum[0], std::log(2.5f), 2e-3);
    EXPECT_NEAR(cepstrum[5], 0.0f, 1e-4);
    std::free(e);
}

TEST(CepstralSmooth, FollowsTheEnvelopeNotTheHarmonics)
{
    const int len = 1024;
    const float nu0 = 0.02f; // 20.48 bins per harmonic
    std::vector<float> spectrum(len / 2 + 1, 1e-6f);
    // Places one line per harmonic whose log amplitude falls by 0.01 per bin, with the 1e-6 floor
    // in between.
    for (int h = 1; h * nu0 * len < len / 2; ++h)
        spectrum[static_cast<size_t>(std::lround(h * nu0 * len))] = std::exp(-0.01f * h * nu0 * len);
    // Harmonics 5 and 6 lie near bins 102 and 123, so bin 110 is in a gap. The floor there is
    // ln(1e-6) = -13.8, and the envelope must stay above -8.8.
    float* e = dsp_cepstral_smooth(spectrum.data(), len, 24, nullptr, nu0);
    // Between harmonics the envelope does not dive to the floor, and it falls with frequency.
    EXPECT_GT(e[100 + 10], std::log(1e-6f) + 5);
    EXPECT_GT(e[100], e[300]);
    std::free(e);
}

TEST(InstantaneousFrequency, TracksASinusoidNearTheWindowFrequency)
{
    const float fs = 44100;
    dsp_ifreq* f = dsp_ifreq_create(200 / fs, 200 / fs);
    // The window spans four periods of 200 Hz: 4 * 220.5 = 882 samples.
    EXPECT_EQ(f->length, 882);
    for (float hz : {210.0f, 190.0f}) {
        std::vector<float> x(4000);
        for (int i = 0; i < 4000; ++i)
            x[i] = std::cos(2 * M_PI * hz * i / fs + 0.3);
        EXPECT_NEAR(dsp_ifreq_estimate(f, x.data(), 4000) * fs, hz, 0.05);
        // One sample less than the window is too short for an estimate, which is reported as 0.
        EXPECT_EQ(dsp_ifreq_estimate(f, x.data(), 881), 0.0f);
    }
    dsp_ifreq_delete(f);
}

TEST(SpectralAxes, WarpedAxisAndTriangularSampling)
{
    float* axis = sgm_warped_axis(4, 0, 8000, 700);
    EXPECT_EQ(axis[0], 0.0f);
    EXPECT_LT(axis[1] - axis[0], axis[3] - axis[2]);
    EXPECT_LT(axis[3], 8000.0f);
    std::free(axis);

    std::vector<float> spectrum(9);
    for (int i = 0; i < 9; ++i)
        spectrum[i] = static_cast<float>(i);
    // Nine bins up to 8 Hz put bin i at i Hz. The first three positions share bin 0, and since the
    // spectrum equals its frequency, the sample at 2 Hz should be near 2.
    const float dense[] = {0.1f, 0.2f, 0.3f, 2.0f, 3.0f};
    float* sampled = sgm_sample_spectrum(spectrum.data(), 9, dense, 5, 8.0f);
    EXPECT_EQ(sampled[1], sampled[0]); // neighbours in the same bin repeat the previous value
    EXPECT_NEAR(sampled[3], 2.0f, 0.5f);
    std::free(sampled);

    const float x[] = {0, 100}, y[] = {0, 10};
    float* grid = sgm_resample_to_grid(x, y, 2, 4, 100);
    // Four points over 0 .. 100 lie at 0, 25, 50 and 75, without the end point, so grid[3] is
    // interpolated at 75.
    EXPECT_FLOAT_EQ(grid[3], 7.5f);
    std::free(grid);
}

TEST(PeakSpectrum, OverlappingLobesKeepTheLarger)
{
    const float amps[] = {1.0f, 0.5f};
    float* p = sgm_peak_spectrum(amps, 2, 512, 0.02f);
    // The first harmonic falls on bin 10 (10.24 rounded). A lobe peaks at 1.5 times its amplitude,
    // hence 1.5 and 0.75.
    const int first = static_cast<int>(std::lround(512 * 0.02));
    EXPECT_NEAR(p[first], 1.5f, 0.1f);
    EXPECT_NEAR(p[2 * first], 0.75f, 0.1f);
    std::free(p);
}

TEST(HarmonicEnvelope, DeepValleysAreCompressedAndRestored)
{
    // The second amplitude is 120 dB below its neighbours. Harmonics 1 and 2 lie at bins 12.8 and
    // 25.6, which gives the bins 13 and 26 compared below.
    const float amps[] = {1.0f, 1e-6f, 1.0f, 1.0f, 1.0f, 1.0f};
    float* e = sgm_harmonic_envelope(amps, 6, 256, 0.05f);
    for (int k = 0; k <= 128; ++k)
        ASSERT_TRUE(std::isfinite(e[k]));
    EXPECT_GT(e[13], e[26]); // near harmonic 1 versus the deep harmonic 2
    std::free(e);
}

TEST(MinimumPhase, FlatAndOnePoleResponses)
{
    std::vector<float> flat(20, 0.7f);
    float* p = sgm_minimum_phase(flat.data(), 20);
    // Minimum phase follows from how the log magnitude varies over frequency, so a constant
    // magnitude gives zero phase whatever its level.
    for (int j = 0; j < 20; ++j)
        EXPECT_NEAR(p[j], 0.0f, 1e-4);
    std::free(p);

    // Harmonic j sits at omega = pi j / (K + 1) on the routine's axis.
    const int k = 40;
    // The pole at 0.6 lies inside the unit circle and there is no zero outside it, so this
    // response is minimum phase and its own argument is the expected result.
    const double a = 0.6;
    std::vector<float> amps(k);
    for (int j = 1; j <= k; ++j) {
        const std::complex<double> h = 1.0 / (1.0 - a * std::polar(1.0, -M_PI * j / (k + 1)));
        amps[j - 1] = static_cast<float>(std::abs(h));
    }
    p = sgm_minimum_phase(amps.data(), k);
    for (int j = 1; j <= k; j += 3) {
        const std::complex<double> h = 1.0 / (1.0 - a * std::polar(1.0, -M_PI * j / (k + 1)));
        EXPECT_NEAR(p[j - 1], std::arg(h), 0.03) << j;
    }
    std::free(p);
    // A count of zero is allowed with a null input, and the result can still be passed to free.
    float* none = sgm_minimum_phase(nullptr, 0);
    std::free(none);
}

TEST(NoiseRatio, NeedsTheWarpFrequencyAndHalvesAtEqualPower)
{
    sgm_member_table* frame = sgm_create_frame(10, 1, 0, 16);
    *sgm_member_float(frame, SGM_FRM_F0) = 200.0f;
    auto* h = static_cast<sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    for (int i = 0; i < 10; ++i)
        h->amplitudes[i] = 0.1f;
    sgm_member_table* config = sgm_create_member_table(0);
    sgm_member_table_attach_as(config, SGM_CFG_NYQUIST, sgm_create_float(2000.0f), sgm_float_kind);
    // Without the warp frequency in the config the call returns null, so the same frame is tried
    // again once it is attached.
    EXPECT_EQ(sgm_frame_noise_ratio(frame, config, 1), nullptr);
    sgm_member_table_attach_as(config, SGM_CFG_WARP_FREQUENCY, sgm_create_float(700.0f), sgm_float_kind);
    float* hnr = sgm_frame_noise_ratio(frame, config, 0);
    auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(frame, SGM_FRM_NOISE));
    // Mode 0 gives the harmonic level minus the noise level on the envelope's log scale. Adding it
    // to the envelope makes both powers equal, so the fraction is 1 / (1 + 1) = 0.5.
    for (int i = 0; i < 16; ++i)
        noise->envelope[i] = hnr[i] + noise->envelope[i]; // noise power equal to the harmonic power
    float* fraction = sgm_frame_noise_ratio(frame, config, 1);
    // The outermost points are left out, and the comparison is made on the inner part of the axis.
    for (int i = 2; i < 12; ++i)
        EXPECT_NEAR(fraction[i], 0.5f, 1e-3);
    std::free(hnr);
    std::free(fraction);
    sgm_delete_member_table(frame);
    sgm_delete_member_table(config);
}
