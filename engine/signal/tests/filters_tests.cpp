/*
 * Tests window shapes, FIR design, recursive filtering, convolution, the inverse DFT and
 * resampling on inputs small enough to work out by hand. Most of the functions return a new float
 * array, which the tests hand straight to a result object; dsp_idft writes into the caller's
 * arrays instead. Names of windows and filter types are plain strings, and an unknown one gives a
 * defined fallback: all ones for a window, all zeros for a filter.
 */
#include "engine/signal/filters.h"

#include "engine/signal/tests/owned_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using signal_test::result;

TEST(Window, ExactShapesAndUnknownName)
{
    result hann(dsp_window("hanning", 5, 3));
    // The Hann window is symmetric, with a period of n - 1 = 4, so both ends are zero.
    const float expected[] = {0, 0.5f, 1, 0.5f, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(hann[i], expected[i], 1e-7);
    // The Blackman window has a period of n = 4, so the peak falls on index 2 and no closing zero
    // follows. Index 1 gives 0.42 - 0 - 0.08 = 0.34.
    result blackman(dsp_window("blackman", 4, 3));
    // 0.42 - 0.5 + 0.08 leaves this rounding residue, and the test pins it exactly.
    EXPECT_EQ(blackman[0], -1.4901161e-8f);
    EXPECT_NEAR(blackman[2], 1.0f, 1e-7);
    EXPECT_NEAR(blackman[1], 0.34f, 1e-7);
    EXPECT_NEAR(blackman[3], 0.34f, 1e-7);
    for (int quality : {1, 3}) {
        // Names are case-sensitive: the capital H makes this one unknown.
        result rect(dsp_window("Hanning", 6, quality));
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(rect[i], 1.0f);
    }
    result fast(dsp_window("blackman_harris", 64, 1));
    result exact(dsp_window("blackman_harris", 64, 3));
    for (int i = 1; i < 64; ++i)
        EXPECT_NEAR(fast[i], exact[i], 1e-4);
}

TEST(FirDesign, LowpassPassesDcAndStopsHighFrequencies)
{
    result h(dsp_fir_design(32, "lowpass", "hamming", 0.25f, 0));
    double dc = 0, nyquist = 0;
    // The sum of the taps is the gain at zero frequency, and the sum with alternating signs is the
    // gain at half the sampling rate.
    for (int i = 0; i < 32; ++i) {
        dc += h[i];
        nyquist += (i % 2 == 0 ? 1 : -1) * h[i];
    }
    EXPECT_NEAR(dc, 1.0, 0.05);
    EXPECT_NEAR(nyquist, 0.0, 0.01);
    // Before windowing the response is symmetric about the zero-time tap at index 16.
    result raw(dsp_fir_design(32, "lowpass", "rectangular", 0.25f, 0));
    // The pairs run from taps 15 and 17 out to 1 and 31; tap 0 has no partner.
    for (int i = 1; i < 16; ++i)
        EXPECT_NEAR(raw[16 - i], raw[16 + i], 1e-6);
    result none(dsp_fir_design(16, "notch", "hamming", 0.2f, 0.3f));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(none[i], 0.0f);
}

TEST(IirFilter, EqualAndUnequalOrdersStartFromZeroState)
{
    const float x[] = {1, 0, 0, 0};
    const float a[] = {1, -0.5f};
    const float b_two[] = {1, 0};
    const float b_one[] = {1};
    for (int nb : {1, 2}) {
        SCOPED_TRACE(nb);
        result y(dsp_iir_filter(nb == 1 ? b_one : b_two, nb, a, 2, x, 4));
        // The filter computes y[n] = x[n] + 0.5 y[n-1], so the impulse halves at each step. The
        // fifth value lies one past the four samples and must be 0, not the 0.0625 that further
        // filtering would give.
        const float expected[] = {1, 0.5f, 0.25f, 0.125f, 0};
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ(y[i], expected[i]);
    }
}

TEST(Convolve, FullLength)
{
    const float x[] = {1, 2, 3}, h[] = {1, -1};
    result y(dsp_convolve(x, h, 3, 2));
    // The length is 3 + 2 - 1 = 4, and the second value is 2 * 1 + 1 * -1 = 1.
    const float expected[] = {1, 1, 1, -3};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(y[i], expected[i]);
}

TEST(Idft, InvertsAForwardSum)
{
    const int n = 12;
    std::vector<float> re(n), im(n), out_re(n), out_im(n);
    const float signal[n] = {1, -2, 3, 0.5f, 0, 0, 4, 1, -1, 2, 0, 1};
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j) {
            // This forward sum is unscaled, so dsp_idft has to divide by n to give the signal
            // back. Twelve points also show that the size need not be a power of two.
            re[k] += signal[j] * std::cos(-2 * M_PI * j * k / n);
            im[k] += signal[j] * std::sin(-2 * M_PI * j * k / n);
        }
    dsp_idft(re.data(), im.data(), out_re.data(), out_im.data(), n);
    for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(out_re[j], signal[j], 1e-5);
        EXPECT_NEAR(out_im[j], 0, 1e-5);
    }
}

TEST(Resample, LengthsAndTheFirstSample)
{
    std::vector<float> x(100);
    for (int i = 0; i < 100; ++i)
        x[i] = 1.0f + 0.01f * i;
    struct Case {
        float ratio;
        int count;
    } cases[] = {{0.5f, 50}, {2.0f, 200}, {1.0f, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ratio);
        // Starting from -1 exposes a call that never writes the count.
        int count = -1;
        result y(dsp_resample(x.data(), 100, &count, c.ratio));
        EXPECT_EQ(count, c.count);
    }
    int count = 0;
    result same(dsp_resample(x.data(), 100, &count, 1.0f));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(same[i], x[i]);
    // Upsampling reproduces the input at the shared instants, sample 0 included.
    result up(dsp_resample(x.data(), 100, &count, 2.0f));
    // At ratio 2, output i lies at input time i / 2: output 101 falls midway between x[50] = 1.50
    // and x[51] = 1.51, so about 1.505 is expected.
    EXPECT_NEAR(up[0], x[0], 1e-3);
    EXPECT_NEAR(up[100], x[50], 1e-3);
    EXPECT_NEAR(up[101], (x[50] + x[51]) / 2, 1e-2);
}
