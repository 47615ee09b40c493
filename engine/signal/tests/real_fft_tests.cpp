/*
 * Checks in-place real transforms on float buffers (packed FFT, DCT, DST and their symmetric
 * forms) against slow references in double precision. The direct-sum tests share one path:
 * expect_matches draws noise for each power-of-two size, evaluates the defining sum, then runs the
 * transform under for_each_pass_form, so both the wide and the narrow code meet the same expected
 * values. A recursive spectrum stands in for the direct sum at the larger sizes, and round trips
 * pin the scale factors. The wide-pass switch outlives a call, so it has to be put back after each
 * use.
 */
#include "engine/signal/fft.h"
#include "engine/signal/real_fft.h"

#include "engine/signal/tests/dft_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

using namespace signal_test;

namespace {
using transform = std::function<void(int, float*)>;
using reference = std::function<double(const std::vector<double>&, int n, int k)>;

// Runs check once with the 256-bit vector passes (where the processor has them) and once without.
void for_each_pass_form(const std::function<void()>& check)
{
    // The switch returns the setting it replaces. The first call therefore yields the caller's
    // state, and the second tells whether the first took effect; on a processor without the
    // vectors it stays false and the wide run is skipped.
    const bool was_wide = split_radix_real_enable_wide_passes(true);
    if (split_radix_real_enable_wide_passes(true)) {
        SCOPED_TRACE("wide passes");
        check();
    }
    split_radix_real_enable_wide_passes(false);
    {
        SCOPED_TRACE("narrow passes");
        check();
    }
    // A failed ASSERT inside check returns from that lambda only, so control still reaches this
    // line and later tests see the setting they started with.
    split_radix_real_enable_wide_passes(was_wide);
}

// Compares a transform with its direct sum over `outputs` values for every size 2 .. 2048.
void expect_matches(const transform& run, const reference& sum, int extra_inputs, int first_output, int outputs_extra)
{
    // Size 2 is included because it is the smallest case, where the packed spectrum has no
    // ordinary bins, just the two real end values.
    for (int n = 2; n <= 2048; n *= 2) {
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        // Seeding with n gives each size its own input. extra_inputs is 1 for a transform that
        // reads n + 1 values.
        const auto x = noise(static_cast<size_t>(n + extra_inputs), static_cast<unsigned>(n));
        std::vector<double> expected(static_cast<size_t>(n + outputs_extra));
        double largest = 0;
        for (int k = first_output; k < n + outputs_extra; ++k) {
            expected[static_cast<size_t>(k)] = sum(x, n, k);
            // The tolerance scales with the largest output, since float rounding error follows the
            // overall magnitude and a single output may be close to zero. The added 1e-6 keeps the
            // bound above zero if all outputs are tiny.
            largest = std::max(largest, std::fabs(expected[static_cast<size_t>(k)]));
        }
        for_each_pass_form([&] {
            // The transform overwrites its buffer, so each pass form starts from a fresh copy of
            // x.
            std::vector<float> a(x.begin(), x.end());
            run(n, a.data());
            for (int k = first_output; k < n + outputs_extra; ++k)
                ASSERT_NEAR(a[static_cast<size_t>(k)], expected[static_cast<size_t>(k)], 1e-5 * largest + 1e-6) << k;
        });
    }
}
} // namespace

TEST(RealFft, PackedForwardSpectrumMatchesTheDirectSum)
{
    // Packed layout: slot 0 holds the zero-frequency sum, slot 1 the alternating sum of bin n/2,
    // and slots 2b and 2b + 1 the cosine and sine sums of bin b. For n = 8, k = 5 gives bin 2 and,
    // being odd, its sine sum.
    expect_matches([](int n, float* a) { split_radix_rfft(n, 1, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       double s = 0;
                       const int bin = k / 2;
                       for (int j = 0; j < n; ++j) {
                           if (k == 0)
                               s += x[j];
                           else if (k == 1)
                               s += (j % 2 == 0 ? 1 : -1) * x[j];
                           else if (k % 2 == 0)
                               s += x[j] * std::cos(2 * M_PI * j * bin / n);
                           else
                               s += x[j] * std::sin(2 * M_PI * j * bin / n);
                       }
                       return s;
                   },
                   0, 0, 0);
}

TEST(RealFft, InverseReturnsHalfNTimesTheSignal)
{
    // Neither direction normalises, so forward then inverse multiplies the signal by n/2: by 8 at
    // n = 16. Callers who want the signal back must scale by 2/n.
    for (int n = 2; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        const auto x = noise(static_cast<size_t>(n), 3);
        std::vector<float> a(x.begin(), x.end());
        split_radix_rfft(n, 1, a.data());
        split_radix_rfft(n, -1, a.data());
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR(a[j], x[j] * n / 2, 1e-5 * n);
    }
    std::vector<float> impulse(16, 0.0f);
    // A unit impulse at index 1 has the spectrum exp(+2*pi*i*k/16), which fixes the sign
    // convention: with the opposite exponent the sine slots would come out negated. The loop
    // starts at bin 1 because slots 0 and 1 hold the two real end bins.
    impulse[1] = 1.0f;
    split_radix_rfft(16, 1, impulse.data());
    for (int k = 1; k < 8; ++k) {
        EXPECT_NEAR(impulse[2 * k], std::cos(2 * M_PI * k / 16), 1e-6);
        EXPECT_NEAR(impulse[2 * k + 1], std::sin(2 * M_PI * k / 16), 1e-6);
    }
}

namespace real_fft_tests {
// The exp(+) spectrum of x in double precision, by recursive halving: a reference fast enough
// for the largest sizes.
std::vector<cplx> spectrum(const std::vector<cplx>& x)
{
    const size_t n = x.size();
    // The recursion ends here, so the size must be a power of two and at least 1; an empty input
    // would recurse without end.
    if (n == 1)
        return x;
    std::vector<cplx> even(n / 2), odd(n / 2);
    for (size_t j = 0; j < n / 2; ++j) {
        even[j] = x[2 * j];
        odd[j] = x[2 * j + 1];
    }
    const auto e = spectrum(even), o = spectrum(odd);
    std::vector<cplx> out(n);
    for (size_t k = 0; k < n / 2; ++k) {
        // The factor for bin k + n/2 is the negative of that for bin k, so one product serves both
        // halves. For n = 4 and k = 1 the factor is i, giving out[1] = e[1] + i*o[1] and out[3] =
        // e[1] - i*o[1].
        const cplx t = std::polar(1.0, 2.0 * M_PI * static_cast<double>(k) / static_cast<double>(n)) * o[k];
        out[k] = e[k] + t;
        out[k + n / 2] = e[k] - t;
    }
    return out;
}
} // namespace real_fft_tests

// Both forms of the passes (256-bit vectors where the processor has them, and the narrow ones)
// against a double-precision spectrum at every size up to 2^14, in both directions.
TEST(RealFft, BothPassFormsMatchADoublePrecisionSpectrum)
{
    for (int n = 2; n <= 16384; n *= 2) {
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        const auto x = noise(static_cast<size_t>(n), static_cast<unsigned>(n) + 7);
        const auto bins = real_fft_tests::spectrum(std::vector<cplx>(x.begin(), x.end()));
        std::vector<double> packed(static_cast<size_t>(n));
        // For real input bins 0 and n/2 have no imaginary part, so the two share the first pair of
        // slots and n floats hold the whole spectrum.
        packed[0] = bins[0].real();
        packed[1] = bins[static_cast<size_t>(n / 2)].real();
        for (int k = 1; k < n / 2; ++k) {
            packed[2 * static_cast<size_t>(k)] = bins[static_cast<size_t>(k)].real();
            packed[2 * static_cast<size_t>(k) + 1] = bins[static_cast<size_t>(k)].imag();
        }
        double largest_bin = 0, largest_signal = 0;
        for (const double v : packed)
            largest_bin = std::max(largest_bin, std::fabs(v));
        // The inverse returns the signal times n/2, so its error bound is scaled by the same
        // factor.
        for (const double v : x)
            largest_signal = std::max(largest_signal, std::fabs(v) * n / 2);
        for_each_pass_form([&] {
            std::vector<float> a(x.begin(), x.end());
            split_radix_rfft(n, 1, a.data());
            for (int k = 0; k < n; ++k)
                ASSERT_NEAR(a[k], packed[k], 2e-6 * largest_bin) << "forward " << k;
            // The inverse from the exact spectrum, so that its own error shows.
            std::vector<float> b(packed.begin(), packed.end());
            split_radix_rfft(n, -1, b.data());
            for (int j = 0; j < n; ++j)
                ASSERT_NEAR(b[j], x[j] * n / 2, 2e-6 * largest_signal) << "inverse " << j;
        });
    }
}

TEST(CosineTransforms, DctAndDstMatchTheirDefinitions)
{
    // Sign -1 puts the half-sample shift on the input index, sign 1 on the output index. Neither
    // form scales its result or halves the zero term.
    expect_matches([](int n, float* a) { split_radix_dct(n, -1, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       double s = 0;
                       for (int j = 0; j < n; ++j)
                           s += x[j] * std::cos(M_PI * (j + 0.5) * k / n);
                       return s;
                   },
                   0, 0, 0);
    expect_matches([](int n, float* a) { split_radix_dct(n, 1, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       double s = 0;
                       for (int j = 0; j < n; ++j)
                           s += x[j] * std::cos(M_PI * j * (k + 0.5) / n);
                       return s;
                   },
                   0, 0, 0);
    expect_matches([](int n, float* a) { split_radix_dst(n, -1, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       // Index 0 would give a sum of zeros, so slot 0 carries the output for index
                       // n instead.
                       const int index = k == 0 ? n : k;
                       double s = 0;
                       for (int j = 0; j < n; ++j)
                           s += x[j] * std::sin(M_PI * (j + 0.5) * index / n);
                       return s;
                   },
                   0, 0, 0);
    expect_matches([](int n, float* a) { split_radix_dst(n, 1, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       double s = 0;
                       // The input follows the same layout: x[0] is read as the term for j = n.
                       for (int j = 1; j <= n; ++j)
                           s += (j < n ? x[j] : x[0]) * std::sin(M_PI * j * (k + 0.5) / n);
                       return s;
                   },
                   0, 0, 0);
}

TEST(CosineTransforms, SymmetricDctAndDst)
{
    // The symmetric DCT takes and returns n + 1 values, hence the two trailing ones in the
    // arguments below; the buffer must have room for the extra value. Both end terms count in
    // full.
    expect_matches([](int n, float* a) { split_radix_dct1(n, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       double s = 0;
                       for (int j = 0; j <= n; ++j)
                           s += x[j] * std::cos(M_PI * j * k / n);
                       return s;
                   },
                   1, 0, 1);
    // Slot 0 takes no part in the sum, and output 0 must be zero even though x[0] holds noise.
    expect_matches([](int n, float* a) { split_radix_dst1(n, a); },
                   [](const std::vector<double>& x, int n, int k) {
                       double s = 0;
                       for (int j = 1; j < n; ++j)
                           s += x[j] * std::sin(M_PI * j * k / n);
                       return s;
                   },
                   0, 0, 0);
    // By hand for n = 2: 1 + 2 + 4 = 7, then 1 + 0 - 4 = -3, then 1 - 2 + 4 = 3.
    float small[3] = {1, 2, 4};
    split_radix_dct1(2, small);
    EXPECT_FLOAT_EQ(small[0], 7);
    EXPECT_FLOAT_EQ(small[1], -3);
    EXPECT_FLOAT_EQ(small[2], 3);
}

TEST(CosineTransforms, DctRoundTrip)
{
    const int n = 64;
    const auto x = noise(n, 9);
    std::vector<float> a(x.begin(), x.end());
    split_radix_dct(n, -1, a.data());
    // The sign 1 transform gives the zero term full weight where the inverse needs half. Without
    // this step a constant offset would remain; with it the result is n/2 times the signal, undone
    // by 2/n below.
    a[0] *= 0.5f;
    split_radix_dct(n, 1, a.data());
    for (int j = 0; j < n; ++j)
        EXPECT_NEAR(a[j] * 2.0f / n, x[j], 1e-6);
}

TEST(RealSpectrum, MatchesTheComplexTransformOnRealData)
{
    const int n = 256;
    const auto x = noise(n, 21);
    std::vector<float> signal(x.begin(), x.end()), re(n), im(n), cre(n), cim(n), work(2 * n);
    dsp_rfft_forward(signal.data(), n, re.data(), im.data(), work.data());
    // The complex transform with sign -1 is the reference. Only bins 0 to n/2 are compared,
    // because for real data the others are their conjugates.
    dsp_fft(signal.data(), nullptr, cre.data(), cim.data(), n, work.data(), -1.0f);
    for (int k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(re[k], cre[k], 1e-4);
        EXPECT_NEAR(im[k], cim[k], 1e-4);
    }
    // Back to the signal through the Hermitian half.
    std::vector<float> back(n);
    // This inverse does its own scaling: the signal comes back without a further factor, unlike
    // split_radix_rfft.
    dsp_rfft_inverse(re.data(), im.data(), n, back.data(), work.data());
    for (int j = 0; j < n; ++j)
        EXPECT_NEAR(back[j], signal[j], 1e-5);
}
