/*
 * Checks the last steps of pitch generation: pulling a sample toward a guide, using queued guides
 * while sampling, and smoothing the curve with a sliding window. Guides are used up in order, one
 * per sample, and sampling goes on unshaped once the queue is empty. The smoother is a stream as
 * well: values become available after enough pushes, and flush drains the rest and makes it ready
 * for a new curve.
 */
#include "engine/models/families/pitch/f0_pdf_output_layers.h"
#include "engine/models/families/pitch/fir_smoother.h"
#include "engine/models/families/tests/families_test_support.h"

#include <gtest/gtest.h>

namespace pitch_sampling_test {
namespace {

using families_test::loaded;
using modelimage::make_node;
using modelimage::words;

TEST(GuidedPitch, ShapingPullsTowardTheGuideBand)
{
    struct Case {
        float x, c, w, expected;
    };
    // At width 1, a sample of 0.2 lies close enough to the centre to pass unchanged, while 1 is
    // drawn in to 0.84. Width 0 pulls harder, to 0.432. The pull is symmetric: -3 and 3 end at
    // -2.168 and 2.168.
    const Case cases[] = {
        {1, 0, 1, 0.84f}, {1, 0, 0, 0.432f}, {-3, 0, 1, -2.168f}, {3, 0, 1, 2.168f}, {0.2f, 0, 1, 0.2f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(qlslab::shape_toward_guide(c.x, c.c, c.w), c.expected, 1e-5f) << c.x << " " << c.w;
}

TEST(GuidedPitch, GuidesShapeOneSampleEachAndTemperatureZeroGivesTheMean)
{
    // Inner Gaussian of one dimension whose mean is the input value and log deviation 0.
    loaded m(make_node("_fpolv0",
                             {make_node("modm0", {make_node("modl0", {modelimage::dense_matrix(2, 1, {1, 0})})}),
                              make_node("_gaolv0", {make_node("modl0", {modelimage::dense_matrix(2, 2, {1, 0, 0, 1})})})},
                             words({0})));
    ASSERT_NE(m.root, nullptr);
    auto& layer = m.as<qlslab::f0_pdf_output_layers>();
    EXPECT_EQ(layer.m_temperatures, std::vector<float>{0.0f});
    auto in = m.backend.new_vector(1, false, false);
    in->set(0, 1.0f);
    auto out = m.backend.new_vector(1, true, false);
    // No guide is queued, so the mean comes out untouched.
    layer.sample(out.get(), in.get());
    EXPECT_EQ(out->get(0), 1.0f);
    // The same numbers as the first shaping case, 1 toward 0 at width 1, giving 0.84. The sample
    // after it returns to 1 because the guide has been used up.
    layer.push_guide(0.0f, 1.0f);
    layer.sample(out.get(), in.get());
    EXPECT_NEAR(out->get(0), 0.84f, 1e-6f);
    layer.sample(out.get(), in.get());
    EXPECT_EQ(out->get(0), 1.0f);
    EXPECT_EQ(loaded(make_node("_fpolv0", {}, words({0, 0}))).root, nullptr);
}

TEST(PitchSmoother, WindowsFillFlushAndRestart)
{
    qlslab::fir_smoother smoother;
    EXPECT_EQ(smoother.size(), 15);
    smoother.push(2.0f);
    EXPECT_EQ(smoother.available(), 0);
    // Popping with nothing available returns 0 and is not an error.
    EXPECT_EQ(smoother.pop(), 0.0f);
    for (int i = 0; i < 8; ++i)
        smoother.push(2.0f);
    // Nine pushes in all: the first window completes at the eighth, the second at the ninth.
    EXPECT_EQ(smoother.available(), 2);

    qlslab::fir_smoother single;
    single.push(3.0f);
    single.flush();
    // The first push counts as eight equal values and flush adds fourteen, so 22 values hold 8
    // full windows of 15.
    ASSERT_EQ(single.available(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(single.pop(), 3.0f, 1e-5f);
    EXPECT_EQ(single.available(), 0);
    // After a flush the smoother starts over, so a single push again falls short of a window.
    single.push(5.0f);
    EXPECT_EQ(single.available(), 0);

    qlslab::fir_smoother empty_flush;
    empty_flush.flush();
    // Fourteen zeros: one short of a window.
    EXPECT_EQ(empty_flush.available(), 0);
    EXPECT_EQ(empty_flush.pop(), 0.0f);

    // One tap means no delay: 1.5 * 2 = 3 is ready at once, and flush has nothing to add.
    qlslab::fir_smoother pass_through({2.0f});
    pass_through.push(1.5f);
    EXPECT_EQ(pass_through.pop(), 3.0f);
    pass_through.flush();
    EXPECT_EQ(pass_through.available(), 0);

    // With no taps at all, values pass through unscaled and undelayed.
    qlslab::fir_smoother no_taps(std::vector<float>{});
    no_taps.push(4.0f);
    EXPECT_EQ(no_taps.available(), 1);
    EXPECT_EQ(no_taps.pop(), 4.0f);
    EXPECT_EQ(no_taps.pop(), 0.0f);
}

} // namespace
} // namespace pitch_sampling_test
