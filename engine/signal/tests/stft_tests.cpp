/*
 * Checks the short-time transform and its inverse against sums that can be worked out by hand,
 * then against each other. dsp_stft writes a magnitude and a phase row per frame through arrays of
 * row pointers, which Rows supplies, and reports the overlap gain that dsp_istft later divides by.
 * Frame lengths may differ from the transform size, but may not exceed it.
 */
#include "engine/signal/stft.h"

#include "engine/signal/errors.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace stft_tests {
// One block holds all frames, and rows points into it, F pointers with bins floats each. The
// pointers stay good only while data keeps its storage, so it must not be resized, and a copied
// Rows would still point into the original.
struct Rows {
    std::vector<float> data;
    std::vector<float*> rows;
    Rows(int F, int bins) : data(static_cast<size_t>(F) * bins), rows(F)
    {
        for (int i = 0; i < F; ++i)
            rows[i] = data.data() + static_cast<size_t>(i) * bins;
    }
};
} // namespace stft_tests

TEST(Stft, WindowSumsAndZeroPhasePlacement)
{
    const std::vector<float> x(64, 1.0f);
    const int centres[] = {4, 8};
    const int lengths[] = {8, 8};
    float gain = 0, sum = 0;
    stft_tests::Rows mag(2, 9), ph(2, 9);
    dsp_stft(x.data(), 64, centres, lengths, 2, 16, "hanning", 0, 3, &gain, &sum, mag.rows.data(), ph.rows.data());
    // Hann windows of 8 points at hop 4 overlap so that point 4 of one (0.95048) meets point 0 of
    // the next (0).
    EXPECT_NEAR(gain, 0.95048f, 1e-5);
    // The eight points of one window add up to (8 - 1) / 2 = 3.5.
    EXPECT_NEAR(sum, 3.5f, 1e-5);
    // A centre at sample 0 sees half zeros: the same spectrum as the zero-padded frame.
    const int at_zero[] = {0};
    const int len[] = {8};
    stft_tests::Rows m0(1, 9);
    dsp_stft(x.data(), 64, at_zero, len, 1, 16, "rectangular", 0, 3, nullptr, nullptr, m0.rows.data(), nullptr);
    // Samples -4 to -1 count as zero, so bin 0 adds only the four ones at 0 to 3.
    EXPECT_NEAR(m0.rows[0][0], 4.0f, 1e-5);
    // An odd length 2h + 1 leaves its last sample out of the transform.
    std::vector<float> ramp(64);
    for (int i = 0; i < 64; ++i)
        ramp[i] = static_cast<float>(i * i % 7);
    const int mid[] = {30, 30};
    const int odd_even[] = {9, 8};
    stft_tests::Rows pair(2, 9);
    dsp_stft(ramp.data(), 64, mid, odd_even, 2, 16, "rectangular", 0, 3, nullptr, nullptr, pair.rows.data(), nullptr);
    // Around centre 30 both lengths use samples 26 to 33, hence exact equality.
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(pair.rows[0][k], pair.rows[1][k]) << k;
    const int empty[] = {0};
    // m0 still holds 4 in bin 0 from the earlier call, so the zeros show that a frame of length 0
    // has its rows cleared, not skipped.
    dsp_stft(x.data(), 64, centres, empty, 1, 16, "hanning", 0, 3, nullptr, nullptr, m0.rows.data(), ph.rows.data());
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(m0.rows[0][k] + ph.rows[0][k], 0.0f);
}

TEST(Stft, RefusesFramesLongerThanTheTransform)
{
    const std::vector<float> x(64, 1.0f);
    const int centres[] = {10};
    const int lengths[] = {40};
    stft_tests::Rows mag(1, 17);
    EXPECT_THROW(dsp_stft(x.data(), 64, centres, lengths, 1, 32, "hanning", 0, 3, nullptr, nullptr,
                          mag.rows.data(), nullptr),
                 sgm_error);
    // 40 samples would fit into 48, but 48 is not a power of two.
    EXPECT_THROW(dsp_stft(x.data(), 64, centres, lengths, 1, 48, "hanning", 0, 3, nullptr, nullptr,
                          mag.rows.data(), nullptr),
                 sgm_error);
    float gain = 0;
    const int short_len[] = {8};
    // The gain depends on the spacing of the centres, and one centre has none.
    EXPECT_THROW(dsp_stft(x.data(), 64, centres, short_len, 1, 32, "hanning", 0, 3, &gain, nullptr,
                          mag.rows.data(), nullptr),
                 sgm_error);
}

TEST(Stft, SingleFrameResynthesisIsOneSample)
{
    const int g = 32;
    std::vector<float> mag(g / 2 + 1, 2.0f), ph(g / 2 + 1, 0.0f);
    const float* m[] = {mag.data()};
    const float* p[] = {ph.data()};
    int length = 0;
    float* y = dsp_istft(m, p, 16, 1, 20, 2, 4.0f, 1, 4, &length);
    // One hop of 16 after the offset of 20 gives 36 samples.
    ASSERT_EQ(length, 36);
    for (int j = 0; j < length; ++j)
        EXPECT_NEAR(y[j], j == 20 ? 2.0f * 0.9999864f / 4.0f : 0.0f, 1e-6) << j;
    std::free(y);
    EXPECT_THROW(dsp_istft(m, p, 16, 1, 20, 2, 4.0f, 1, 17, &length), sgm_error);
}

TEST(Stft, RoundTripRestoresTheSignalWhateverTheThreadCount)
{
    const int n = 1024, L = 129, H = 32, g = 256; // Hann of 129 points at hop 32 sums to 2
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(0.05 * i) + 0.5f * std::cos(0.31 * i + 0.2);
    const int F = n / H;
    std::vector<int> centres(F), lengths(F, L);
    for (int i = 0; i < F; ++i)
        centres[i] = i * H;
    stft_tests::Rows mag(F, g / 2 + 1), ph(F, g / 2 + 1);
    float gain = 0;
    std::vector<float> reference;
    for (int threads : {1, 3, 4}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        dsp_stft(x.data(), n, centres.data(), lengths.data(), F, g, "hanning", 0, 3, &gain, nullptr,
                 mag.rows.data(), ph.rows.data());
        int length = 0;
        float* y = dsp_istft(mag.rows.data(), ph.rows.data(), H, F, 0, 8, gain, 1, 0, &length);
        ASSERT_EQ(length, n);
        // Within a window length of either end fewer frames overlap than the gain assumes, so only
        // the interior is compared.
        for (int i = L; i < n - L; ++i)
            ASSERT_NEAR(y[i], x[i], 5e-4) << i;
        std::vector<float> all(mag.data);
        all.insert(all.end(), y, y + length);
        // The first pass, on one thread, sets the reference; the later ones must match it in every
        // bit, so the order of additions may not depend on the thread count.
        if (reference.empty())
            reference = all;
        else
            EXPECT_EQ(std::memcmp(all.data(), reference.data(), sizeof(float) * all.size()), 0);
        std::free(y);
    }
    // The OpenMP setting outlives the test, so it is put back for those that follow.
    omp_set_num_threads(omp_get_num_procs());
}
