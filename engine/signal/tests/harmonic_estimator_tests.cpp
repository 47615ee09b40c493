/*
 * Checks the estimator that fits harmonics to a signal around given frame centres and returns what
 * is left over. Synthetic signals with known amplitudes and phases go in together with a track of
 * centres, f0 and harmonic counts. The real and imaginary parts come back through one row pointer
 * per frame, and the residual as a buffer the caller frees. Further tests cover unvoiced tracks,
 * harmonics at half-integer multiples, a single frame, and input that must be refused with
 * sgm_error.
 */
#include "engine/signal/harmonic_estimator.h"

#include "engine/signal/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace harmonic_estimator_tests {
// One entry per frame in all three vectors: the centre in samples, f0 in Hz with 0 for unvoiced,
// and the number of harmonics.
struct Track {
    std::vector<int> c;
    std::vector<float> f0;
    std::vector<int> nhar;
};

// Centres start at sample 0 and lie hop samples apart. An f0 of 0 also sets the harmonic count to
// 0, so unvoiced frames ask for nothing.
Track steady_track(int nfrm, int hop, float f0, int harmonics)
{
    Track t;
    for (int l = 0; l < nfrm; ++l) {
        t.c.push_back(l * hop);
        t.f0.push_back(f0);
        t.nhar.push_back(f0 > 0 ? harmonics : 0);
    }
    return t;
}

// Entry k of amplitudes belongs to harmonic k + 1 and has phase 0.5 k at sample 0, so the tests
// can work out its phase at any centre.
std::vector<float> harmonic_signal(int n, float f0, float fs, const std::vector<float>& amplitudes)
{
    std::vector<float> x(n, 0.0f);
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < amplitudes.size(); ++k)
            x[i] += amplitudes[k] * static_cast<float>(std::cos(2 * M_PI * (k + 1) * f0 * i / fs + 0.5 * k));
    return x;
}
} // namespace harmonic_estimator_tests

using harmonic_estimator_tests::Track;

TEST(HarmonicEstimator, RecoversAmplitudesAndPhasesOfAStationarySignal)
{
    const float fs = 8000, f0 = 250;
    const int n = 2400, hop = 80;
    const std::vector<float> amplitudes = {1.0f, 0.5f, 0.25f};
    const auto x = harmonic_estimator_tests::harmonic_signal(n, f0, fs, amplitudes);
    const Track t = harmonic_estimator_tests::steady_track(n / hop, hop, f0, 3);
    const int nfrm = n / hop;
    std::vector<float> re(static_cast<size_t>(nfrm) * 3), im(re.size());
    // The estimator writes through row pointers; these cut one flat array into rows of three
    // harmonics, so re and im must not be resized while the rows are in use.
    std::vector<float*> rr(nfrm), ri(nfrm);
    for (int l = 0; l < nfrm; ++l) {
        rr[l] = re.data() + 3 * l;
        ri[l] = im.data() + 3 * l;
    }
    float* residual = sgm_harmonic_estimate(x.data(), n, t.c.data(), t.f0.data(), t.nhar.data(), nfrm, fs,
                                            sgm_harmonic_estimate_defaults(), rr.data(), ri.data());
    // Five frames at each end are left out, because the signal stops there and the frames near the
    // edges see only part of their surroundings.
    for (int l = 5; l < nfrm - 5; ++l) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(std::hypot(rr[l][k], ri[l][k]), amplitudes[k], 0.01 * amplitudes[k]) << l << " " << k;
            // Phases refer to the frame's centre, not to sample 0. Frame 5 has its centre at 400,
            // where the first harmonic has gone through 250 * 400 / 8000 = 12.5 turns, so its
            // phase is pi.
            const double expected = 2 * M_PI * (k + 1) * f0 * t.c[l] / fs + 0.5 * k;
            // The remainder folds the difference into -pi to pi; the expected phase grows without
            // bound while atan2 stays within one turn.
            EXPECT_NEAR(std::remainder(std::atan2(ri[l][k], rr[l][k]) - expected, 2 * M_PI), 0.0, 0.02);
        }
    }
    double energy = 0;
    for (int i = 400; i < n - 400; ++i)
        energy += residual[i] * residual[i];
    // The signal's own mean power is (1 + 0.25 + 0.0625) / 2, about 0.66, so hardly any of it may
    // remain.
    EXPECT_LT(energy / (n - 800), 1e-4);
    std::free(residual);
}

TEST(HarmonicEstimator, UnvoicedTrackLeavesTheSignalAsResidual)
{
    const int n = 1000;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(0.37 * i);
    const Track t = harmonic_estimator_tests::steady_track(10, 100, 0, 0);
    float* residual = sgm_harmonic_estimate(x.data(), n, t.c.data(), t.f0.data(), t.nhar.data(), 10, 8000,
                                            sgm_harmonic_estimate_defaults(), nullptr, nullptr);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(residual[i], x[i]);
    std::free(residual);
    std::vector<float> noise(n), harmonic(n);
    const std::vector<float> f0n(10, 0.0f);
    // The split fills buffers of the caller instead of allocating, and takes neither a sampling
    // rate nor harmonic counts.
    sgm_harmonic_split(x.data(), n, t.c.data(), f0n.data(), 10, noise.data(), harmonic.data());
    for (int i = 0; i < n; ++i) {
        ASSERT_NEAR(noise[i], x[i], 1e-5);
        ASSERT_EQ(harmonic[i], 0.0f);
    }
}

TEST(HarmonicEstimator, HalfIntegerModeAndASingleFrame)
{
    const float fs = 8000, f0 = 200;
    const int n = 1600;
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = 0.3f * static_cast<float>(std::cos(2 * M_PI * 1.5 * f0 * i / fs)); // between harmonics 1 and 2
    const Track t = harmonic_estimator_tests::steady_track(20, 80, f0, 2);
    std::vector<float> re(40), im(40);
    std::vector<float*> rr(20), ri(20);
    for (int l = 0; l < 20; ++l) {
        rr[l] = re.data() + 2 * l;
        ri[l] = im.data() + 2 * l;
    }
    sgm_harmonic_estimate_options o = sgm_harmonic_estimate_defaults();
    o.half_integer = 1;
    o.iterations = 2;
    float* residual = sgm_harmonic_estimate(x.data(), n, t.c.data(), t.f0.data(), t.nhar.data(), 20, fs, o,
                                            rr.data(), ri.data());
    // In this mode entry k stands for (k + 0.5) f0: entry 1 is 300 Hz, where the cosine lies, and
    // entry 0 is 100 Hz, where there is nothing.
    EXPECT_NEAR(std::hypot(rr[10][1], ri[10][1]), 0.3f, 0.02f);
    EXPECT_LT(std::hypot(rr[10][0], ri[10][0]), 0.02f);
    std::free(residual);
    // With one frame there is no neighbouring centre to take a spacing from; the result must still
    // be finite over the whole signal.
    const Track one = harmonic_estimator_tests::steady_track(1, 0, f0, 2);
    const int centre[] = {800};
    float* single = sgm_harmonic_estimate(x.data(), n, centre, one.f0.data(), one.nhar.data(), 1, fs,
                                          sgm_harmonic_estimate_defaults(), rr.data(), ri.data());
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(std::isfinite(single[i]));
    std::free(single);
}

TEST(HarmonicEstimator, RefusesBadInput)
{
    std::vector<float> x(500, 0.1f);
    const Track t = harmonic_estimator_tests::steady_track(5, 100, 200, 3);
    const auto options = sgm_harmonic_estimate_defaults();
    struct Case {
        const char* what;
        std::vector<float> x;
        std::vector<float> f0;
        std::vector<int> c;
    };
    std::vector<float> with_nan = x;
    with_nan[7] = NAN;
    // Each case spoils one input and keeps the others valid. At 8000 Hz the Nyquist frequency is
    // 4000, so 5000 is too high; the repeated centre 100 shows that centres must strictly
    // increase.
    const std::vector<Case> cases = {
        {"empty signal", {}, t.f0, t.c},
        {"NaN sample", with_nan, t.f0, t.c},
        {"f0 above Nyquist", x, {200, 200, 5000, 200, 200}, t.c},
        {"negative f0", x, {200, -1, 200, 200, 200}, t.c},
        {"f0 too low", x, {200, 1, 200, 200, 200}, t.c},
        {"NaN f0", x, {200, NAN, 200, 200, 200}, t.c},
        {"centres out of order", x, t.f0, {0, 100, 100, 300, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(sgm_harmonic_estimate(c.x.data(), static_cast<int>(c.x.size()), c.c.data(), c.f0.data(),
                                           t.nhar.data(), 5, 8000, options, nullptr, nullptr),
                     sgm_error);
    }
}
