#include "engine/signal/interpolation.h"

#include "engine/signal/tests/owned_floats.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    const float one_x[] = {4}, one_y[] = {7};
    result single(dsp_interp_linear(one_x, one_y, 1, q, 4));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(single[i], 7);
}

TEST(InterpUniform, InteriorAndBothEndRuns)
{
    const float y[] = {0, 1, 2, 3};
    struct Case {
        float q, expected;
    } cases[] = {{2.5f, 2.5f}, {2.995f, 3.0f}, {-1.0f, 0.0f}, {10.0f, 3.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q);
        result r(dsp_interp_uniform(y, 4, &c.q, 1, 0, 4));
        EXPECT_FLOAT_EQ(r[0], c.expected);
    }
}

TEST(InterpLanczos, SampleZeroContributes)
{
    const float y[] = {5, 1, 2, 3, 4, 5, 6, 7};
    const float q[] = {0.0f, 3.0f};
    result r(dsp_interp_lanczos(y, 8, q, 2, 0, 8));
    EXPECT_NEAR(r[0], 5.0f, 1e-3); // on sample 0 the value is sample 0's own
    EXPECT_NEAR(r[1], 3.0f, 1e-3);
}

TEST(MovingAverage, ConstantStaysAndUnitHalfWidthAveragesNeighbours)
{
    std::vector<float> flat(20, 3.5f);
    for (float w : {1.0f, 2.6f, 3.0f, 7.99f}) {
        SCOPED_TRACE(w);
        result a(dsp_moving_average(flat.data(), 20, w));
        for (int i = 0; i < 20; ++i)
            EXPECT_NEAR(a[i], 3.5f, 1e-5);
    }
    const float v[] = {1, 4, 9, 16, 25, 36};
    result b(dsp_moving_average(v, 6, 1.0f));
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(b[i], (v[i] + v[i + 1]) / 2, 1e-5);
}
