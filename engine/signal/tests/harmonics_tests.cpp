/*
 * Checks the routines that turn harmonic amplitudes and phases into samples and back: the chirp-z
 * transform, cosine sums, frame synthesis, harmonic measurement, a high-pass on harmonics, and
 * overlap-add of whole frames. Fast variants are held against plain sums, against each other or
 * against closed forms, some within a tolerance and some bit for bit. Throughout, phases refer to
 * the middle sample n / 2, so what synthesis writes and measurement reads share one time origin.
 * Synthesis functions that return a buffer leave it to the caller to free, while others write into
 * arrays passed in.
 */
#include "engine/signal/fft.h"
#include "engine/signal/filters.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/spectral_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// A chirp-z transform evaluates the spectrum at multiples of any angle step. With the step 2 pi /
// n its points are those of the forward transform, which is the sign -1 given to dsp_fft.
TEST(ChirpZ, EqualsTheForwardFftOnThePowerOfTwoGrid)
{
    const int n = 64;
    std::vector<float> re(n), im(n), cz_re(n), cz_im(n), fft_re(n), fft_im(n), work(2 * n);
    for (int i = 0; i < n; ++i) {
        re[i] = std::sin(0.3f * i) + 0.1f * i;
        im[i] = std::cos(0.7f * i);
    }
    dsp_chirp_z(re.data(), im.data(), cz_re.data(), cz_im.data(), n, static_cast<float>(2 * M_PI / n));
    dsp_fft(re.data(), im.data(), fft_re.data(), fft_im.data(), n, work.data(), -1.0f);
    for (int k = 0; k < n; ++k) {
        // within single-precision accuracy of the largest output (the sum, about 200)
        EXPECT_NEAR(cz_re[k], fft_re[k], 2e-3);
        EXPECT_NEAR(cz_im[k], fft_im[k], 2e-3);
    }
    // n = 1 returns z[0]; no inputs give zeros; a non-grid step matches the direct sum.
    float one_re = 3, one_im = -2, out_re = 0, out_im = 0;
    dsp_chirp_z(&one_re, &one_im, &out_re, &out_im, 1, 0.4f);
    EXPECT_FLOAT_EQ(out_re, 3);
    EXPECT_FLOAT_EQ(out_im, -2);
    // Both inputs and the imaginary output may be null; cz_re still holds the previous result, so
    // the zeros show that it is overwritten.
    dsp_chirp_z(nullptr, nullptr, cz_re.data(), nullptr, n, 0.1f);
    for (float v : cz_re)
        EXPECT_EQ(v, 0.0f);
    const int m = 37;
    const float w = 0.123f;
    // Length 37 is not a power of two, and 0.123 is not 2 pi / 37 (about 0.170), so no ordinary
    // FFT gives these points and a direct sum serves as reference.
    dsp_chirp_z(re.data(), nullptr, cz_re.data(), cz_im.data(), m, w);
    for (int k = 0; k < m; k += 5) {
        double sr = 0, si = 0;
        for (int j = 0; j < m; ++j) {
            sr += re[j] * std::cos(-w * j * k);
            si += re[j] * std::sin(-w * j * k);
        }
        EXPECT_NEAR(cz_re[k], sr, 1e-3);
        EXPECT_NEAR(cz_im[k], si, 1e-3);
    }
}

TEST(CosineSum, CentredOnTheMiddleSample)
{
    // At frequency 0 the cosine stays at its phase, so all six samples are cos(0.4).
    const float f = 0, a = 1, phi = 0.4f;
    float* flat = dsp_cosine_sum(&f, &a, &phi, 1, 1, 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_NEAR(flat[k], std::cos(phi), 1e-6);
    const float f1 = 0.1f, p0 = 0;
    // Frequencies are in cycles per sample. An even and an odd length fix the rounding of the
    // centre: 4 / 2 and 5 / 2 are both 2, so the peak is at sample 2 in both.
    for (int n : {4, 5}) {
        float* y = dsp_cosine_sum(&f1, &a, &p0, 1, 1, n);
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(y[k], std::cos(2 * M_PI * 0.1 * (k - n / 2)), 1e-6);
        std::free(y);
    }
    std::free(flat);
    std::vector<float> c(16, 2.0f);
    // In the orthonormal transform a constant ends up in entry 0 alone: 16 values of 2 give 2 * 16
    // / sqrt(16) = 8.
    float* d = dsp_dct_ortho(c.data(), 16);
    EXPECT_NEAR(d[0], 2.0f * 4.0f, 1e-3);
    for (int k = 1; k < 16; ++k)
        EXPECT_NEAR(d[k], 0.0f, 1e-3);
    std::free(d);
}

// The sum is laid out for speed, yet every sample must be the plain sum in component order of the
// rows' recurrences, bit for bit: voices rendered before must not change.
TEST(CosineSum, HarmonicRowsAddInComponentOrderBitForBit)
{
    // Plain version of the sum, one component after another. The casts to float are part of what
    // is compared: keeping a value in double for longer would change the last bits and break the
    // equality asked for below.
    const auto reference = [](float f0, const std::vector<float>& amp, const std::vector<float>& ph, int n) {
        std::vector<float> y(static_cast<std::size_t>(std::max(n, 2)), 0.0f);
        const int h = n / 2;
        for (std::size_t c = 0; c < amp.size(); ++c) {
            if (amp[c] == 0.0f)
                continue;
            const float omega = static_cast<float>(2.0 * M_PI * (static_cast<float>(c + 1) * f0));
            const float arg0 = ph[c] + static_cast<float>(-h) * omega;
            const float arg1 = static_cast<float>(1 - h) * omega + ph[c];
            // Samples of a cosine obey v[k] = 2 cos(omega) v[k-1] - v[k-2], so a row needs cosines
            // only for its first two samples and for this factor.
            const auto d = static_cast<float>(2.0 * std::cos(static_cast<double>(omega)));
            auto a = static_cast<float>(std::cos(static_cast<double>(arg0)) * amp[c]);
            auto b = static_cast<float>(std::cos(static_cast<double>(arg1)) * amp[c]);
            // a and b hold the last two samples. Samples 0 and 1 are the starting values
            // themselves; sample 2 is d * b - a, after which the pair moves on by one.
            for (int k = 0; k < n; ++k) {
                float v = a;
                if (k == 1)
                    v = b;
                else if (k > 1) {
                    v = d * b - a;
                    a = b;
                    b = v;
                }
                y[static_cast<std::size_t>(k)] += v;
            }
        }
        return y;
    };
    // The counts and lengths include none at all, values just under and over 4, 8 and 16, and
    // lengths too short for the recurrence to start, so that leftovers of any grouping are
    // reached.
    for (int count : {0, 3, 4, 7, 16, 17, 37, 120})
        for (int n : {1, 2, 3, 4, 5, 7, 8, 220, 223}) {
            SCOPED_TRACE(::testing::Message() << count << " components over " << n);
            std::vector<float> amp(static_cast<std::size_t>(count)), ph(amp.size());
            for (int c = 0; c < count; ++c) {
                // Components 2, 7, 12 and so on are silent, which puts gaps inside the groups and
                // exercises the skipping of zero amplitudes.
                amp[static_cast<std::size_t>(c)] = c % 5 == 2 ? 0.0f : 1.0f / static_cast<float>(c + 1);
                ph[static_cast<std::size_t>(c)] = 0.7f * static_cast<float>(c) - 1.0f;
            }
            const float f0 = 0.0113f;
            // Filled with 5 so that a routine that added to the buffer, or left it alone when
            // there are no components, would fail. It holds two samples even when n is 1.
            std::vector<float> y(static_cast<std::size_t>(std::max(n, 2)), 5.0f);
            dsp_harmonic_cosine_sum(f0, amp.data(), ph.data(), count, 1, n, y.data());
            const auto expected = reference(f0, amp, ph, n);
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(y[static_cast<std::size_t>(k)], expected[static_cast<std::size_t>(k)]) << k;
        }
}

// Horner's scheme against sums in long double: within 1e-6 of the sum of the amplitudes and no
// further off than the rows' recurrences it stands in for (whose error grows with the harmonics
// and the samples, to 1e-4 at 120 over 223), however many harmonics (past one chunk of
// amplitudes too) and whether the samples fill the passes of 32 or not.
TEST(CosineSum, HornerSumsStayAtLeastAsCloseToExactAsTheRecurrences)
{
    struct Case {
        int count;
        int n;
        float f0;
    };
    for (const Case c : {Case{0, 5, 0.01f}, Case{1, 1, 0.01f}, Case{3, 2, 0.2f}, Case{50, 220, 0.00998f},
                         Case{120, 223, 0.0037f}, Case{130, 64, 0.0031f}, Case{7, 33, 0.0113f}}) {
        SCOPED_TRACE(::testing::Message() << c.count << " components over " << c.n);
        std::vector<float> amp(static_cast<std::size_t>(c.count)), ph(amp.size());
        double total = 0.0;
        for (int k = 0; k < c.count; ++k) {
            amp[static_cast<std::size_t>(k)] = k % 5 == 2 ? 0.0f : 0.3f / static_cast<float>(k + 1);
            ph[static_cast<std::size_t>(k)] = 0.7f * static_cast<float>(k) - 1.0f;
            total += amp[static_cast<std::size_t>(k)];
        }
        std::vector<float> horner(static_cast<std::size_t>(std::max(c.n, 2)), 5.0f), rows(horner);
        dsp_harmonic_sum_horner(c.f0, amp.data(), ph.data(), c.count, 1, c.n, horner.data());
        dsp_harmonic_cosine_sum(c.f0, amp.data(), ph.data(), c.count, 1, c.n, rows.data());
        double worst_horner = 0.0, worst_rows = 0.0;
        // Runs over two samples even when n is 1. Past n the exact value stays 0, so both routines
        // must have cleared sample 1 of its initial 5.
        for (int k = 0; k < std::max(c.n, 2); ++k) {
            long double exact = 0.0L;
            for (int j = 0; k < c.n && j < c.count; ++j) {
                // The product with f0 is rounded to float before it is widened, so the reference
                // has the single-precision frequency of the rows above and that rounding does not
                // count as error.
                const long double omega = 2.0L * M_PI * static_cast<long double>(static_cast<float>(j + 1) * c.f0);
                exact += amp[static_cast<std::size_t>(j)] * std::cos(omega * (k - c.n / 2) + ph[static_cast<std::size_t>(j)]);
            }
            worst_horner = std::max(worst_horner, static_cast<double>(std::fabs(horner[static_cast<std::size_t>(k)] - exact)));
            worst_rows = std::max(worst_rows, static_cast<double>(std::fabs(rows[static_cast<std::size_t>(k)] - exact)));
        }
        EXPECT_LE(worst_horner, 1e-6 * std::max(total, 1.0));
        // For short sums the recurrences can be almost exact; the 1e-7 keeps the comparison from
        // failing on differences of a rounding step.
        EXPECT_LE(worst_horner, std::max(worst_rows, 1e-7 * std::max(total, 1.0)));
    }
}

TEST(HarmonicSynthesis, DirectAndBlockAgreeAndTheDispatcherFollowsTheCostModel)
{
    const int count = 60, n = 440;
    std::vector<float> amp(count), ph(count);
    for (int i = 0; i < count; ++i) {
        amp[i] = 1.0f / (i + 1);
        ph[i] = 0.3f * i;
    }
    // Synthesis takes f0 in cycles per sample, so 150 Hz is divided by the rate; the 60th
    // harmonic, at 9000 Hz, stays below Nyquist.
    const float f0 = 150.0f / 44100.0f;
    float* direct = sgm_synth_harmonics_direct(amp.data(), ph.data(), count, n, f0);
    float* block = sgm_synth_harmonics_block(amp.data(), ph.data(), count, n, f0);
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(direct[k], block[k], 1e-3);
    std::free(direct);
    std::free(block);

    const float one = 1, zero = 0;
    // Works without options. One harmonic of phase 0 over nine samples has its peak at sample 9 /
    // 2 = 4.
    float* peak = sgm_synth_harmonics(nullptr, &one, &zero, 1, 9, 0.05f);
    EXPECT_NEAR(peak[4], 1.0f, 1e-6);
    std::free(peak);

    sgm_synth_options* o = sgm_create_synth_options(44100);
    // At 440 samples the block method starts to pay between 51 and 52 harmonics. Changing the cost
    // model moves this boundary, and with it which frames are rendered by which method. Without
    // options, or with fast_harmonics at 0, even 500 harmonics go the direct way.
    EXPECT_FALSE(sgm_prefers_block_harmonics(o, 51, 440));
    EXPECT_TRUE(sgm_prefers_block_harmonics(o, 52, 440));
    EXPECT_FALSE(sgm_prefers_block_harmonics(nullptr, 500, 440));
    o->fast_harmonics = 0;
    EXPECT_FALSE(sgm_prefers_block_harmonics(o, 500, 440));
    sgm_delete_synth_options(o);
}

TEST(HarmonicMeasurement, RecoversAmplitudeAndCentrePhase)
{
    const int n = 1024;
    const float fs = 44100, f0 = 200;
    std::vector<float> x(n);
    // The cosines are written around n / 2, so the phases to be measured are simply the constants
    // 0 and 1.
    for (int i = 0; i < n; ++i)
        x[i] = 0.5f * std::cos(2 * M_PI * f0 / fs * (i - n / 2) + 0.0) +
               0.25f * std::cos(2 * M_PI * 2 * f0 / fs * (i - n / 2) + 1.0);
    float amp[2], ph[2];
    sgm_measure_harmonics(x.data(), n, 2, amp, ph, f0, fs);
    EXPECT_NEAR(amp[0], 0.5f, 5e-3);
    EXPECT_NEAR(ph[0], 0.0f, 1e-2);
    EXPECT_NEAR(amp[1], 0.25f, 5e-3);
    EXPECT_NEAR(ph[1], 1.0f, 1e-2);

    std::vector<float> spectrum(n / 2 + 1);
    sgm_blackman_power_spectrum(x.data(), 512, n, spectrum.data());
    // 200 / 44100 * 1024 is 4.64, so the nearest bin is 5. Bin 45 lies well above both harmonics,
    // the second being near bin 9.
    const int bin = static_cast<int>(std::lround(f0 / fs * n));
    EXPECT_GT(spectrum[bin], 100 * spectrum[bin + 40]);
}

// The Goertzel measurement against sums in long double and against the chirp-z one, which
// computes in float: the chirp's angles grow with the square of the bin, so its phases drift by
// up to about 5e-3 radians at the top harmonics of long segments, and its amplitudes by about
// 1e-5 of the strongest harmonic. The Goertzel sums stay within 1e-6 and 1e-4 radians of exact.
TEST(HarmonicMeasurement, GoertzelSumsAgreeWithExactSumsAndTheChirpZTransform)
{
    struct Case {
        int n;
        int count;
        float f0;
    };
    const float fs = 22050.0f;
    // The case of 3 samples and 5 harmonics asks for more than the segment has bins; 97 samples at
    // 900 Hz takes the upper harmonics past the Nyquist frequency of 11025 Hz.
    for (const Case c : {Case{440, 50, 220.0f}, Case{1761, 120, 60.0f}, Case{97, 30, 900.0f}, Case{3, 5, 3000.0f},
                         Case{600, 17, 150.0f}}) {
        SCOPED_TRACE(c.n);
        std::vector<float> x(static_cast<std::size_t>(c.n));
        for (int i = 0; i < c.n; ++i) {
            // A small repeating pattern between -0.06 and 0.06 is added, so the signal is not
            // purely harmonic and yet the same on every run.
            double v = 0.01 * ((i * 7919) % 13 - 6);
            for (int k = 1; k <= 12; ++k)
                v += std::cos(2.0 * M_PI * k * c.f0 / fs * i + 0.3 * k) / k;
            x[static_cast<std::size_t>(i)] = static_cast<float>(0.2 * v);
        }
        // The direct measurement is handed the window, its sum and a work array, while the chirp-z
        // one needs none of them from the caller. The window is allocated and freed here.
        float* w = dsp_window("blackman", c.n, 3);
        float sum = 0.0f;
        for (int i = 0; i < c.n; ++i)
            sum += w[i];
        std::vector<float> amp(static_cast<std::size_t>(c.count), 0.0f), ph(amp), amp_cz(amp), ph_cz(amp);
        std::vector<double> work(static_cast<std::size_t>(sgm_measure_harmonics_direct_work_size(c.n)));
        sgm_measure_harmonics_direct(x.data(), c.n, c.count, amp.data(), ph.data(), c.f0, fs, w, sum, work.data());
        sgm_measure_harmonics(x.data(), c.n, c.count, amp_cz.data(), ph_cz.data(), c.f0, fs);
        const auto w0 = static_cast<long double>(static_cast<float>(2.0 * M_PI * c.f0 / fs));
        const float strongest = *std::max_element(amp_cz.begin(), amp_cz.end());
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            const auto k = static_cast<std::size_t>(i);
            // Harmonic i + 1 needs a bin below n. With 3 samples, harmonics 1 and 2 are measured,
            // and 3 to 5 keep the 0 that amp started with.
            if (i + 1 >= c.n) {
                EXPECT_EQ(amp[k], 0.0f); // no bin to measure: left as it was
                continue;
            }
            long double re = 0.0L, im = 0.0L;
            for (int j = 0; j < c.n; ++j) {
                // Counting j from n / 2 puts the phase at the middle sample. The step w0 was
                // rounded to float, so the reference describes that step and not the unrounded
                // one.
                const long double angle = -w0 * (i + 1) * (j - c.n / 2);
                const long double v = static_cast<long double>(w[j] * x[static_cast<std::size_t>(j)]);
                re += v * std::cos(angle);
                im += v * std::sin(angle);
            }
            // A cosine of amplitude A splits into two halves at plus and minus its frequency, so
            // the windowed sum comes to about A * sum / 2; the factor 2 / sum undoes this.
            const auto exact_amp = static_cast<float>(std::hypot(re, im) * 2.0L / sum);
            const auto exact_phase = static_cast<double>(std::atan2(im, re));
            ASSERT_NEAR(amp[k], exact_amp, 1e-6f * strongest);
            ASSERT_NEAR(amp[k], amp_cz[k], 1e-4f * strongest);
            // The phase of a nearly vanishing sum is mostly rounding noise, so phases are compared
            // only where the amplitude exceeds a thousandth of the strongest.
            if (exact_amp > 1e-3f * strongest) {
                ASSERT_NEAR(std::remainder(ph[k] - exact_phase, 2.0 * M_PI), 0.0, 1e-4);
                ASSERT_NEAR(std::remainder(ph[k] - ph_cz[k], 2.0 * M_PI), 0.0, 1e-2);
            }
        }
        std::free(w);
    }
}

TEST(Highpass, CornerResponseAndRoundTrip)
{
    const float scale = 1.5f;
    // Puts the first harmonic right at the corner, 1.4410124 * 6375 / 1.5, about 6124 Hz. A
    // first-order high-pass has 1 / sqrt(2) of its full gain there and leads by 45 degrees, hence
    // 1.019 and pi / 4.
    const float corner = 1.4410124f * 6375.0f / scale;
    float a = 1, p = 0;
    sgm_harmonics_highpass(1, &a, &p, 0, scale, corner);
    EXPECT_NEAR(a, 1.4410124f / std::sqrt(2.0f), 1e-4);
    EXPECT_NEAR(p, M_PI / 4, 1e-4);
    // With the fourth argument at 1 the response is divided out again; the phases may be null when
    // only amplitudes matter.
    sgm_harmonics_highpass(1, &a, nullptr, 1, scale, corner);
    EXPECT_NEAR(a, 1.0f, 1e-5);

    std::vector<float> re = {1, -2, 0.5f, 3}, im = {0, 1, -1, 2};
    const auto re0 = re, im0 = im;
    sgm_complex_highpass(4, re.data(), im.data(), 0, scale, 300.0f);
    sgm_complex_highpass(4, re.data(), im.data(), 1, scale, 300.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(re[i], re0[i], 1e-5);
        EXPECT_NEAR(im[i], im0[i], 1e-5);
    }

    // A bin comes out the same whether it is taken eight at a time or one at a time.
    std::vector<float> wide_re(19), wide_im(19);
    for (int i = 0; i < 19; ++i) {
        wide_re[i] = 1.0f + 0.1f * static_cast<float>(i);
        wide_im[i] = 0.5f - 0.07f * static_cast<float>(i);
    }
    for (int divide : {0, 1}) {
        SCOPED_TRACE(divide);
        auto all_re = wide_re, all_im = wide_im;
        sgm_complex_highpass(19, all_re.data(), all_im.data(), divide, scale, 300.0f);
        // Counts below eight never fill a group, so their bins come from the one-at-a-time path
        // and are compared with bins of the first group of the long run.
        for (int count = 1; count < 8; ++count) {
            auto some_re = wide_re, some_im = wide_im;
            sgm_complex_highpass(count, some_re.data(), some_im.data(), divide, scale, 300.0f);
            for (int i = 0; i < count; ++i) {
                ASSERT_EQ(some_re[i], all_re[i]) << i;
                ASSERT_EQ(some_im[i], all_im[i]) << i;
            }
        }
        // Amplitudes alone go eight at a time; asked with their phases, one at a time.
        auto amplitudes = wide_re, with_phases = wide_re;
        std::vector<float> phases(19);
        sgm_harmonics_highpass(19, amplitudes.data(), nullptr, divide, scale, 300.0f);
        sgm_harmonics_highpass(19, with_phases.data(), phases.data(), divide, scale, 300.0f);
        EXPECT_EQ(amplitudes, with_phases);
    }
}

TEST(HarmonicOverlapAdd, SkipsUnvoicedFramesAndCutsAtTheEnds)
{
    sgm_member_table* config = sgm_create_member_table(8);
    // The frame count must match the three frames stored below, since it sets how many places the
    // sequence has.
    sgm_member_table_attach_as(config, SGM_CFG_FRAME_COUNT, sgm_create_int(3), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_ENVELOPE_SIZE, sgm_create_int(4), sgm_int_kind);
    sgm_member_table_attach_as(config, SGM_CFG_CHANNEL_COUNT, sgm_create_int(1), sgm_int_kind);
    sgm_frame_sequence* seq = sgm_create_frame_sequence(config, 0);
    for (int i = 0; i < 3; ++i) {
        seq->frames[i] = sgm_create_frame(1, 1, 0, 4);
        static_cast<sgm_harmonics*>(sgm_member_table_get(seq->frames[i], SGM_FRM_HARMONICS))->amplitudes[0] = 1.0f;
    }
    const float f0[] = {100, 0, 100};
    const float fs = 8000, period = 0.01f; // hop 80, window 160
    float* y = sgm_synth_harmonics_ola(nullptr, seq, f0, 3, 240, period, fs);
    EXPECT_NEAR(y[0], 1.0f, 1e-2);   // frame 0's centre; the first half of its window is cut
    // At 100 Hz the cosine's period is 80 samples, so it would be at a peak here; the zero
    // therefore comes from the windows having closed and not from the cosine crossing zero.
    EXPECT_NEAR(y[80], 0.0f, 1e-6);  // frame 1 is unvoiced; the windows of frames 0 and 2 end here
    EXPECT_NEAR(y[160], 1.0f, 1e-2); // frame 2's centre, cosine peak
    std::free(y);
    sgm_delete_frame_sequence(seq);
    sgm_delete_member_table(config);
}
