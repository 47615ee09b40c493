/*
 * Exercises order statistics and peak search on small hand-checked arrays, plus a seeded random
 * signal that compares the median filter with the plain median. Edge behaviour matters as much as
 * the values: empty input, ranks out of range, NaN, ties and windows cut by the signal's ends.
 * Returned arrays belong to the caller and are released with std::free.
 */
#include "engine/signal/selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

TEST(Selection, SelectAndMedian)
{
    float a[] = {3, 1, 2};
    EXPECT_EQ(dsp_median(a, 3), 2.0f);
    const float b[] = {4, 1, 3, 2};
    // An even count averages the two middle values, (2 + 3) / 2.
    EXPECT_EQ(dsp_median(b, 4), 2.5f);
    float c[] = {5, 2, 2, 9, 2, 7};
    // Ranks count from 0: sorted, c is 2, 2, 2, 5, 7, 9, so rank 3 is 5, and rank 6 lies past the
    // end and gives NaN.
    EXPECT_EQ(dsp_select(c, 6, 0), 2.0f);
    EXPECT_EQ(dsp_select(c, 6, 5), 9.0f);
    EXPECT_EQ(dsp_select(c, 6, 2), 2.0f);
    EXPECT_EQ(dsp_select(c, 6, 3), 5.0f);
    EXPECT_TRUE(std::isnan(dsp_median(a, 0)));
    EXPECT_TRUE(std::isnan(dsp_select(c, 6, 6)));
}

TEST(Selection, ArgsortIsStableAndOrdersNanLast)
{
    const float v[] = {2, 1, NAN, 1, 2, 0};
    int index[6];
    float* sorted = dsp_argsort(v, 6, index);
    const int expected[] = {5, 1, 3, 0, 4, 2};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(index[i], expected[i]) << i;
    EXPECT_EQ(sorted[0], 0.0f);
    EXPECT_TRUE(std::isnan(sorted[5]));
    std::free(sorted);
    EXPECT_EQ(dsp_argsort(v, 0, index), nullptr);
}

TEST(Selection, MedianFilterEdgesAreOneSided)
{
    const float x[] = {5, 1, 9, 2, 8, 3};
    float* y = dsp_median_filter(x, 6, 5);
    // Near the ends the window keeps just the side towards the nearer end: index 1 sees {5, 1},
    // median 3, and index 4 sees {8, 3}, median 5.5.
    const float expected[] = {5, 3, 5, 3, 5.5f, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(y[i], expected[i]) << i;
    std::free(y);
    float* wide = dsp_median_filter(x, 6, 11); // a window wider than the signal stays inside it
    EXPECT_EQ(wide[0], 5.0f);
    std::free(wide);
}

TEST(Selection, MedianNetworksMatchSelection)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> level(0, 5); // many ties
    std::vector<float> x(64);
    for (float& v : x)
        v = static_cast<float>(level(rng));
    for (int w : {3, 5, 7, 9, 11, 25}) {
        SCOPED_TRACE(w);
        float* y = dsp_median_filter(x.data(), 64, w);
        // Leaves out the w / 2 samples at each end, where the filter uses shorter windows.
        for (int j = w / 2; j < 64 - w / 2; ++j)
            ASSERT_EQ(y[j], dsp_median(x.data() + j - w / 2, w)) << j;
        std::free(y);
    }
}

TEST(Selection, TransposeBySizeAndRefusesOddSizes)
{
    std::uint16_t r0[] = {1, 2, 3};
    std::uint16_t r1[] = {4, 5, 6};
    void* rows[] = {r0, r1};
    void** cols = dsp_transpose(rows, 2, 3, 2);
    ASSERT_NE(cols, nullptr);
    EXPECT_EQ(static_cast<std::uint16_t*>(cols[2])[1], 6);
    EXPECT_EQ(static_cast<std::uint16_t*>(cols[0])[1], 4);
    for (int c = 0; c < 3; ++c)
        std::free(cols[c]);
    std::free(cols);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dsp_transpose(rows, 2, 3, 3), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: invalid element size '3'.\n");
}

TEST(Selection, PeaksAndParabolicRefinement)
{
    struct Case {
        float v[3];
        float position, value;
    };
    // In the third case the parabola's vertex is at 1.4901 with height about 11.21, yet 10.2 is
    // expected: the height is limited, the position is not. Three equal values have no vertex and
    // return the middle sample.
    const Case cases[] = {
        {{0, 1, 0}, 1.0f, 1.0f},
        {{0, 1, 1}, 1.5f, 1.125f},
        {{0, 10, 9.9f}, 1.4901f, 10.2f},
        {{1, 1, 1}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v[2]);
        float position = -1;
        EXPECT_NEAR(dsp_parabolic_peak(c.v, 1, &position), c.value, 1e-4);
        EXPECT_NEAR(position, c.position, 1e-4);
    }
    const float v[] = {0, 3, 1, 5, 5, 2, 4, 0};
    // Equal maxima resolve to the first index, and direction -1 searches for the minimum instead.
    EXPECT_EQ(dsp_find_max(v, 0, 7, 1), 3);
    EXPECT_EQ(dsp_find_max(v, 0, 7, -1), 0);
    EXPECT_EQ(dsp_find_max(v, 4, 2, 1), 4);
    EXPECT_EQ(dsp_find_peak(v, 1, 6, 1), 6); // the plateau 5, 5 is no strict local maximum
    EXPECT_EQ(dsp_find_peak(v, 1, 6, -1), 2);
}
