/*
 * Checks the complex split-radix transform, the real transforms built around it and the dsp_fft
 * front end. Correctness is judged against a direct sum, by known transforms and by round trips;
 * the 256-bit steps are judged against the two-point steps by comparing bytes. The split_radix
 * functions work in place on interleaved real and imaginary floats and take their size in floats,
 * twice the number of points, whereas dsp_fft takes separate real and imaginary arrays, a size in
 * points and a work array of twice that many floats. The choice between wide and narrow steps is a
 * shared switch, which the test that flips it must put back.
 */
#include "engine/signal/fft.h"
#include "engine/signal/fft_internal.h"
#include "engine/signal/real_fft.h"

#include "engine/signal/tests/dft_reference.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace signal_test;

namespace {
// Packs point j into floats 2j (real) and 2j + 1 (imaginary), the layout the in-place transforms
// expect.
std::vector<float> interleave(const std::vector<cplx>& x)
{
    std::vector<float> a(2 * x.size());
    for (size_t j = 0; j < x.size(); ++j) {
        a[2 * j] = static_cast<float>(x[j].real());
        a[2 * j + 1] = static_cast<float>(x[j].imag());
    }
    return a;
}

// The imaginary parts draw from seed + 7, so that they do not simply repeat the real parts.
std::vector<cplx> random_points(int points, unsigned seed)
{
    const auto re = noise(static_cast<size_t>(points), seed);
    const auto im = noise(static_cast<size_t>(points), seed + 7);
    std::vector<cplx> x(static_cast<size_t>(points));
    for (int j = 0; j < points; ++j)
        x[static_cast<size_t>(j)] = cplx(re[static_cast<size_t>(j)], im[static_cast<size_t>(j)]);
    return x;
}
} // namespace

// Every size from 2 to 8192 points takes its own road through the dispatch and the recursion.
TEST(SplitRadixFft, MatchesDirectSumInBothDirectionsAtEverySize)
{
    for (int points = 2; points <= 8192; points *= 2) {
        for (int sign : {+1, -1}) {
            SCOPED_TRACE(::testing::Message() << "N=" << points << " sign=" << sign);
            const auto x = random_points(points, static_cast<unsigned>(points));
            auto a = interleave(x);
            split_radix_fft(2 * points, sign, a.data());
            const auto expected = direct_dft(x, sign);
            // Rounding error scales with the size of the output, so the bound is relative to the
            // largest expected value, and it doubles above 1024 points, where more passes add up.
            const double tolerance = 1e-5 * max_abs(expected) * (points > 1024 ? 2.0 : 1.0);
            double worst = 0;
            for (int k = 0; k < points; ++k) {
                const cplx got(a[2 * static_cast<size_t>(k)], a[2 * static_cast<size_t>(k) + 1]);
                // Only the largest error is kept, so a broken size gives one failure and not
                // thousands. The complex distance covers both parts of a bin at once.
                worst = std::max(worst, std::abs(got - expected[static_cast<size_t>(k)]));
            }
            EXPECT_LE(worst, tolerance);
        }
    }
}

// The 256-bit steps, where the processor has them, compute lane by lane what the two-point steps
// compute: every transform must come out bit for bit the same either way, down to the sign of a
// zero (which a later phase angle would turn into +pi or -pi).
TEST(SplitRadixFft, WideAndTwoPointStepsGiveIdenticalResults)
{
    // The call returns the setting it replaces. The first call saves that for the end of the test;
    // the second shows whether the request to switch on took hold, which fails on a processor
    // without the wide steps.
    const bool was_on = split_radix_enable_wide_steps(true);
    if (!split_radix_enable_wide_steps(true))
        GTEST_SKIP() << "the processor has no 256-bit vector steps";
    // Runs the transform on two copies of the input, one per setting, and leaves the wide steps
    // off. memcmp also catches a zero of the wrong sign, which a float comparison would let
    // through. EXPECT does not return early, so a mismatch still lets the test reach the call that
    // restores the switch.
    const auto both_ways = [](const std::vector<float>& input, const std::function<void(float*)>& transform) {
        auto wide = input, narrow = input;
        split_radix_enable_wide_steps(true);
        transform(wide.data());
        split_radix_enable_wide_steps(false);
        transform(narrow.data());
        EXPECT_EQ(0, std::memcmp(wide.data(), narrow.data(), sizeof(float) * wide.size()));
    };
    for (int points = 2; points <= 16384; points *= 2) {
        SCOPED_TRACE(::testing::Message() << "N=" << points);
        const auto input = interleave(random_points(points, static_cast<unsigned>(points) + 3));
        const int n = 2 * points;
        both_ways(input, [n](float* a) { split_radix_fft(n, +1, a); });
        both_ways(input, [n](float* a) { split_radix_fft(n, -1, a); });
        // A real frame, zero-padded to twice its length.
        auto padded = input;
        // Clears the imaginary slots and the upper half of the points. With 8 points there are 16
        // floats, and only numbers 0, 2, 4 and 6 survive.
        for (size_t j = 0; j < padded.size(); ++j)
            if (j % 2 == 1 || j >= padded.size() / 2)
                padded[j] = 0.0f;
        both_ways(padded, [n](float* a) { split_radix_fft(n, +1, a); });
        both_ways(padded, [n](float* a) { split_radix_fft(n, -1, a); });
        // Zeros of both signs, whose sums a single and a paired step can round to opposite signs.
        std::vector<float> signed_zeros(input.size(), 0.0f);
        // A step of seven is odd, so the negative zeros fall on real and imaginary slots in turn:
        // 0, 7, 14 and so on.
        for (size_t j = 0; j < signed_zeros.size(); j += 7)
            signed_zeros[j] = -0.0f;
        both_ways(signed_zeros, [n](float* a) { split_radix_fft(n, +1, a); });
        both_ways(signed_zeros, [n](float* a) { split_radix_fft(n, -1, a); });
        // The real transforms treat the same buffer as n real samples, so n needs no change here.
        both_ways(input, [n](float* a) { split_radix_rfft(n, +1, a); });
        both_ways(input, [n](float* a) { split_radix_rfft(n, -1, a); });
        both_ways(input, [n](float* a) { split_radix_dct(n, -1, a); });
        both_ways(input, [n](float* a) { split_radix_dst(n, +1, a); });
    }
    // The kernels and leaves on their own, leaves of both types.
    const auto block = interleave(random_points(256, 9));
    // std::function lets the table hold plain functions beside lambdas that fix the size and type
    // arguments.
    struct Case {
        const char* name;
        std::function<void(float*)> run;
    };
    const Case parts[] = {
        {"kernel16", split_radix_kernel16},
        {"kernel16_odd", split_radix_kernel16_odd},
        {"kernel8", split_radix_kernel8},
        {"kernel8_odd", split_radix_kernel8_odd},
        {"leaf 512 type 1", [](float* a) { split_radix_leaf(512, 1, a); }},
        {"leaf 512 type 2", [](float* a) { split_radix_leaf(512, 2, a); }},
        {"leaf 256 type 1", [](float* a) { split_radix_leaf(256, 1, a); }},
        {"leaf 256 type 2", [](float* a) { split_radix_leaf(256, 2, a); }},
        {"bitrev 256 points", [](float* a) { split_radix_bitrev(512, a); }},
        {"bitrev_conj 256 points", [](float* a) { split_radix_bitrev_conj(512, a); }},
    };
    // Each part gets a fresh copy of the 512-float block, and the whole block is compared,
    // whatever portion the part works on.
    for (const Case& c : parts) {
        SCOPED_TRACE(c.name);
        both_ways(block, c.run);
    }
    // both_ways leaves the switch off, so without this call later tests in the process would run
    // with the narrow steps.
    split_radix_enable_wide_steps(was_on);
}

TEST(SplitRadixFft, ImpulseAndDegenerateSizes)
{
    std::vector<float> a(32, 0.0f);
    a[0] = 1.0f;
    // The transform of a unit impulse at index 0 is 1 + 0i in all 16 bins, whichever the
    // direction.
    split_radix_fft(32, 0, a.data()); // sign 0 is the positive direction
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(a[2 * k], 1.0f, 1e-6);
        EXPECT_NEAR(a[2 * k + 1], 0.0f, 1e-6);
    }
    std::vector<float> one = {3.0f, 4.0f};
    // A one-point transform is the identity, and a size of 0 must leave the data alone.
    split_radix_fft(2, 1, one.data());
    EXPECT_EQ(one, (std::vector<float>{3.0f, 4.0f}));
    split_radix_fft(0, -1, one.data());
    EXPECT_EQ(one, (std::vector<float>{3.0f, 4.0f}));
}

TEST(SplitRadixFft, TwoNegativeTransformsReverseTheIndex)
{
    const int points = 64;
    const auto x = random_points(points, 5);
    auto a = interleave(x);
    split_radix_fft(2 * points, -1, a.data());
    split_radix_fft(2 * points, -1, a.data());
    for (int k = 0; k < points; ++k) {
        // Two transforms of the same sign give N times x[-k mod N]. The outer remainder keeps k =
        // 0 at index 0, while k = 1 reads index 63.
        const auto& v = x[static_cast<size_t>((points - k) % points)];
        EXPECT_NEAR(a[2 * k], points * v.real(), 1e-4);
        EXPECT_NEAR(a[2 * k + 1], points * v.imag(), 1e-4);
    }
}

TEST(DspFft, ForwardIsUnscaledInverseScalesAndRoundTrips)
{
    const int n = 256;
    const auto re = noise(n, 1);
    std::vector<float> x(re.begin(), re.end());
    std::vector<float> spectrum_re(n), spectrum_im(n), back_re(n), back_im(n), work(2 * n);
    dsp_fft(x.data(), nullptr, spectrum_re.data(), spectrum_im.data(), n, work.data(), -1.0f);
    double dc = 0;
    for (float v : x)
        dc += v;
    // Bin 0 is the plain sum of the input, so a forward transform that divided by n would come out
    // 256 times too small.
    EXPECT_NEAR(spectrum_re[0], dc, 1e-4);
    dsp_fft(spectrum_re.data(), spectrum_im.data(), back_re.data(), back_im.data(), n, work.data(), 1.0f);
    for (int j = 0; j < n; ++j) {
        EXPECT_NEAR(back_re[j], x[j], 1e-5);
        EXPECT_NEAR(back_im[j], 0.0f, 1e-5);
    }
    // In place, and a missing input reads as zeros.
    dsp_fft(x.data(), nullptr, x.data(), back_im.data(), n, work.data(), -1.0f);
    // x now holds the spectrum; dc was summed before the overwrite and still describes the
    // original signal.
    EXPECT_NEAR(x[0], dc, 1e-4);
    // Both inputs may be null, and so may the imaginary output when the caller has no use for it.
    dsp_fft(nullptr, nullptr, back_re.data(), nullptr, n, work.data(), 1.0f);
    for (float v : back_re)
        EXPECT_EQ(v, 0.0f);
}

// Sizes on both sides of the front end's four-point copies, with separate output arrays.
TEST(DspFft, SmallSizesMatchTheDirectSumAndRoundTrip)
{
    for (int n : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(::testing::Message() << "n=" << n);
        const auto x = random_points(n, static_cast<unsigned>(n) + 11);
        std::vector<float> re(n), im(n), spectrum_re(n), spectrum_im(n), back_re(n), back_im(n), work(2 * n);
        for (int j = 0; j < n; ++j) {
            re[j] = static_cast<float>(x[j].real());
            im[j] = static_cast<float>(x[j].imag());
        }
        dsp_fft(re.data(), im.data(), spectrum_re.data(), spectrum_im.data(), n, work.data(), -1.0f);
        const auto expected = direct_dft(x, -1);
        for (int k = 0; k < n; ++k) {
            // The bounds grow with n, from 1e-5 for a single point to 1.6e-4 for 16 points, as the
            // sums grow longer.
            EXPECT_NEAR(spectrum_re[k], expected[k].real(), 1e-5 * n);
            EXPECT_NEAR(spectrum_im[k], expected[k].imag(), 1e-5 * n);
        }
        dsp_fft(spectrum_re.data(), spectrum_im.data(), back_re.data(), back_im.data(), n, work.data(), 1.0f);
        for (int j = 0; j < n; ++j) {
            EXPECT_NEAR(back_re[j], re[j], 1e-6 * n);
            EXPECT_NEAR(back_im[j], im[j], 1e-6 * n);
        }
    }
}
