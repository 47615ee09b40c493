/*
 * Checks the linear, uniform-grid and Lanczos interpolators and the moving average, partly on
 * small inputs with hand-worked answers and partly against a slow formula written out in the test.
 * The larger cases build breakpoints and queries, compute the expected values one query at a time,
 * then ask the library for the whole batch and compare with exact equality rather than a
 * tolerance. The linear interpolator is also run as separate steps, where the segment positions
 * have to be filled before the values are read from them.
 */
#include "engine/signal/interpolation.h"

#include "engine/signal/tests/owned_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

using signal_test::result;

TEST(InterpLinear, HoldsEdgesAndFollowsSegments)
{
    const float x[] = {0, 1, 2}, y[] = {0, 10, 20}, q[] = {-1, 0.5f, 1, 3};
    result r(dsp_interp_linear(x, y, 3, q, 4));
    EXPECT_FLOAT_EQ(r[0], 0);
    EXPECT_FLOAT_EQ(r[1], 5);
    EXPECT_FLOAT_EQ(r[2], 10);
    EXPECT_FLOAT_EQ(r[3], 20);
    // With a single breakpoint there is no segment to follow, so queries on either side of 4 get
    // its value, 7.
    const float one_x[] = {4}, one_y[] = {7};
    result single(dsp_interp_linear(one_x, one_y, 1, q, 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(single[i], 7);
}

namespace interpolation_tests {
// The breakpoint cursor and the segment formula written out one query at a time.
std::vector<float> plain_linear(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& q)
{
    std::vector<float> out;
    const int n = static_cast<int>(x.size());
    // The cursor is kept across queries and only moves forward. After a large query, a smaller one
    // is still evaluated on the later segment, extending that segment's line backwards.
    int j = 0;
    for (float query : q) {
        // The strict comparison leaves a query that equals a breakpoint on the segment ending
        // there. It also steps over a repeated breakpoint: a query above x[4] == x[5] passes both,
        // so the zero-width segment between them is never used as a divisor.
        while (j + 1 < n && query > x[j + 1])
            ++j;
        // The last breakpoint has no segment to its right, so its value is held; this test must
        // come first because y[j + 1] would lie outside the array. The caller must supply at least
        // one breakpoint.
        out.push_back(j == n - 1 || query <= x[0] ? y[j]
                                                  : y[j] + (query - x[j]) * (y[j + 1] - y[j]) / (x[j + 1] - x[j]));
    }
    return out;
}
} // namespace interpolation_tests

// Dense queries (several per segment), sparse ones (several segments apart), both ends, queries
// on breakpoints, a repeated breakpoint and unsorted queries, which the cursor never walks back
// for: the batched forms, and values taken on positions worked out beforehand, give the plain
// form's bits.
TEST(InterpLinear, BatchedFormsGiveThePlainResults)
{
    struct Case {
        const char* name;
        int breakpoints;
        float spacing;
        int queries;
        float step;
        bool unsorted;
    } cases[] = {{"dense", 121, 100.0f, 1025, 11.3f, false}, {"sparse", 128, 17.0f, 120, 19.9f, false},
                 {"few breakpoints", 3, 1000.0f, 37, 97.0f, false}, {"one breakpoint", 1, 1.0f, 21, 0.5f, false},
                 {"unsorted", 121, 100.0f, 1025, 11.3f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> x, y, q;
        for (int i = 0; i < c.breakpoints; ++i) {
            // Index 5 reuses position 4, so with a spacing of 100 both x[4] and x[5] are 400 while
            // their y values differ.
            x.push_back(static_cast<float>(i == 5 ? i - 1 : i) * c.spacing);
            y.push_back(std::sin(0.37f * static_cast<float>(i)) * 10.0f);
        }
        // Starting three steps below zero puts the first queries ahead of x[0], which exercises
        // the held left end.
        for (int k = 0; k < c.queries; ++k)
            q.push_back(static_cast<float>(k) * c.step - 3.0f * c.step);
        // Puts one query exactly on a breakpoint. In the dense case this is 6000 between 5740.4
        // and 5763, so the cursor jumps ahead and the following queries are read from the later
        // segment.
        q[c.queries / 2] = x[c.breakpoints / 2];
        // Swapping queries three apart makes some cross a breakpoint backwards: at k = 98, 1107.4
        // now comes before 1084.8, which is then evaluated on the segment starting at 1100.
        for (int k = 2; c.unsorted && k + 3 < c.queries; k += 24)
            std::swap(q[k], q[k + 3]);
        const std::vector<float> want = interpolation_tests::plain_linear(x, y, q);
        result got(dsp_interp_linear(x.data(), y.data(), c.breakpoints, q.data(), c.queries));
        std::vector<int> segment(q.size());
        std::vector<float> two_step(q.size());
        dsp_interp_segments(x.data(), c.breakpoints, q.data(), c.queries, segment.data());
        dsp_interp_at_segments(x.data(), y.data(), c.breakpoints, q.data(), c.queries, segment.data(), two_step.data());
        std::vector<float> offset(q.size()), width(q.size()), prepared(q.size());
        std::vector<int> held(q.size());
        // Preparation sees only the breakpoints and queries, never y. The four arrays it fills
        // must reach dsp_interp_prepared unchanged, together with the same breakpoint count.
        dsp_interp_prepare(x.data(), c.breakpoints, q.data(), c.queries, segment.data(), offset.data(), width.data(),
                           held.data());
        dsp_interp_prepared(y.data(), c.breakpoints, c.queries, segment.data(), offset.data(), width.data(), held.data(),
                            prepared.data());
        for (int k = 0; k < c.queries; ++k) {
            ASSERT_EQ(got[k], want[k]) << q[k];
            ASSERT_EQ(two_step[k], want[k]) << q[k];
            ASSERT_EQ(prepared[k], want[k]) << q[k];
        }
    }
    const float q[] = {1.0f, 2.0f};
    // With no breakpoints the result still has one entry per query, each zero, and the null arrays
    // are accepted.
    result none(dsp_interp_linear(nullptr, nullptr, 0, q, 2));
    EXPECT_EQ(none[0], 0.0f);
    EXPECT_EQ(none[1], 0.0f);
}

TEST(InterpUniform, InteriorAndBothEndRuns)
{
    const float y[] = {0, 1, 2, 3};
    // Four samples over 0 to 4 lie one unit apart. The query 2.995 expects exactly 3 and not
    // 2.995, because the last sample takes over slightly before its own position.
    struct Case {
        float q, expected;
    } cases[] = {{2.5f, 2.5f}, {2.995f, 3.0f}, {-1.0f, 0.0f}, {10.0f, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        result r(dsp_interp_uniform(y, 4, &c.q, 1, 0, 4));
        EXPECT_FLOAT_EQ(r[0], c.expected);
    }
}

// Dense queries (unit steps over coarse samples, as the moving average and the minimum phase
// ask) and sparse ones, past both ends too: the batched form gives the one-query formula's bits.
TEST(InterpUniform, BatchedGivesThePlainResults)
{
    struct Case {
        const char* name;
        int samples;
        float step;
    } cases[] = {{"dense", 121, 1.0f}, {"sparse", 40, 37.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> y, q;
        for (int i = 0; i < c.samples; ++i)
            y.push_back(std::cos(0.21f * static_cast<float>(i)) * 4.0f);
        for (int k = 0; k < 530; ++k)
            q.push_back(static_cast<float>(k) * c.step - 5.5f);
        // The range is divided by the sample count, not the count minus one, so the last sample
        // sits one spacing before x1.
        const float x0 = 0.0f, x1 = 512.0f, s = static_cast<float>(c.samples) / (x1 - x0);
        result got(dsp_interp_uniform(y.data(), c.samples, q.data(), static_cast<int>(q.size()), x0, x1));
        for (size_t k = 0; k < q.size(); ++k) {
            const float d = (q[k] - x0) * s;
            const int i = static_cast<int>(d);
            float want = y[0];
            // This check precedes the interpolation so that i + 1 stays inside the array: below
            // the limit, d is under samples - 1.01 and i is at most samples - 2. With 121 samples
            // the held end starts near q = 507.7.
            if (static_cast<double>(d) + 1.01 >= c.samples)
                want = y[c.samples - 1];
            else if (q[k] >= x0)
                want = y[i] + (d - static_cast<float>(i)) * (y[i + 1] - y[i]);
            ASSERT_EQ(got[k], want) << q[k];
        }
    }
}

TEST(InterpLanczos, SampleZeroContributes)
{
    // The first sample, 5, breaks the ramp formed by the others, so leaving it out of the sum
    // would show at q = 0.
    const float y[] = {5, 1, 2, 3, 4, 5, 6, 7};
    const float q[] = {0.0f, 3.0f};
    result r(dsp_interp_lanczos(y, 8, q, 2, 0, 8));
    EXPECT_NEAR(r[0], 5.0f, 1e-3); // on sample 0 the value is sample 0's own
    EXPECT_NEAR(r[1], 3.0f, 1e-3);
}

TEST(MovingAverage, ConstantStaysAndUnitHalfWidthAveragesNeighbours)
{
    std::vector<float> flat(20, 3.5f);
    // The half-widths include fractional ones and reach almost 8 of 20 samples, so windows near
    // the ends extend past the data; the average must still be 3.5 there.
    for (float w : {1.0f, 2.6f, 3.0f, 7.99f}) {
        SCOPED_TRACE(w);
        result a(dsp_moving_average(flat.data(), 20, w));
        for (int i = 0; i < 20; ++i)
            EXPECT_NEAR(a[i], 3.5f, 1e-5);
    }
    const float v[] = {1, 4, 9, 16, 25, 36};
    // At half-width 1 the result is the mean of a sample and its right-hand neighbour, for example
    // (4 + 9) / 2 = 6.5 at index 1. The first and last outputs are not checked.
    result b(dsp_moving_average(v, 6, 1.0f));
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(b[i], (v[i] + v[i + 1]) / 2, 1e-5);
}
