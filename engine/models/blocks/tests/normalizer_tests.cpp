/*
 * Checks the min/max and mean/deviation normalizers on single values, vectors and whole sequences,
 * and which child layouts they accept. The expected numbers follow from the small statistics given
 * to the builders. Several checks use a dimension with zero spread, where normalizing and
 * denormalizing behave differently.
 */
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/tests/blocks_test_support.h"

#include <stdexcept>

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

// Dimension 0 maps 0..10 to -1..1, so 5 gives 5 / 10 * 2 - 1 = 0. The same mapping written as
// scale and offset is 0.2 and -1.
TEST(Normalizers, MinMaxScalesClampsAndInverts)
{
    const loaded m = load(maxmin_normalizer({0, 2}, {10, 2}, -1, 1));
    const auto& n = m.as<qlslab::maxmin_normalizer>();
    EXPECT_FLOAT_EQ(n.normalize_value(0, 5, false), 0.0f);
    EXPECT_FLOAT_EQ(n.normalize_value(0, 20, true), 1.0f);
    EXPECT_FLOAT_EQ(n.normalize_value(0, -20, true), -1.0f);
    EXPECT_FLOAT_EQ(n.denormalize_value(0, 0.0f), 5.0f);
    // A zero range divides by the floor when normalizing only.
    EXPECT_FLOAT_EQ(n.normalize_value(1, 2.0f, false), -1.0f);
    // The range is 0, so the divisor is 1e-5: 0.0001 / 1e-5 = 10, and 10 * 2 - 1 = 19. The
    // tolerance is wide because 2.0001 is rounded as a float and the division magnifies that
    // error.
    EXPECT_NEAR(n.normalize_value(1, 2.0001f, false), -1.0f + 1e5f * 0.0001f * 2.0f, 0.05f);
    // Denormalizing uses the true range of 0, so whatever comes in returns the minimum, 2.
    EXPECT_FLOAT_EQ(n.denormalize_value(1, 0.7f), 2.0f);
    EXPECT_FLOAT_EQ(n.scale(0), 0.2f);
    EXPECT_FLOAT_EQ(n.offset(0), -1.0f);
    EXPECT_THROW(n.normalize_value(2, 0, false), std::out_of_range);

    // The target range runs from 1 down to 0. Clamping then yields the first bound, 1, even though
    // 0.5 would map to 0.5; the bounds are not swapped.
    const loaded reversed = load(maxmin_normalizer({0}, {1}, 1, 0));
    EXPECT_EQ(reversed.as<qlslab::maxmin_normalizer>().normalize_value(0, 0.5f, true), 1.0f);
}

TEST(Normalizers, MeanStdIgnoresClampAndFloorsTheDeviation)
{
    const loaded m = load(meanstd_normalizer({1, 3}, {2, 0}));
    const auto& n = m.as<qlslab::meanstd_normalizer>();
    // (5 - 1) / 2 = 2 with or without the clamp flag, since these statistics define no bounds.
    EXPECT_FLOAT_EQ(n.normalize_value(0, 5, true), 2.0f);
    EXPECT_FLOAT_EQ(n.normalize_value(0, 5, false), 2.0f);
    EXPECT_FLOAT_EQ(n.normalize_value(1, 3.00001f, false), (3.00001f - 3.0f) / 1e-5f);
    // The true deviation of 0 is used here, so 42 * 0 + 3 returns the mean.
    EXPECT_FLOAT_EQ(n.denormalize_value(1, 42.0f), 3.0f);
}

// The range must be a real vector of two values and paired statistics must have equal lengths, yet
// a placeholder beside a vector is accepted.
TEST(Normalizers, ChildrenAreChecked)
{
    struct Case {
        const char* name;
        node n;
        bool loads;
    };
    const Case cases[] = {
        {"range of three", make_node("cmpu0", {modelimage::none(), modelimage::none(), modelimage::parameter_vector({0, 1, 2})}), false},
        {"placeholder range", make_node("cmpu0", {modelimage::none(), modelimage::none(), modelimage::none()}), false},
        {"statistics of 3 and 4", meanstd_normalizer({0, 0, 0}, {1, 1, 1, 1}), false},
        {"placeholder beside a vector", make_node("cmpu1", {modelimage::none(), modelimage::parameter_vector({1, 2, 3})}), true},
        {"two children for min/max", make_node("cmpu0", {modelimage::none(), modelimage::parameter_vector({0, 1})}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(c.n).root != nullptr, c.loads);
    }
}

TEST(Normalizers, SequencesReuseFramesAndKeepTheStreamEnd)
{
    const loaded m = load(meanstd_normalizer({1, 1}, {2, 2}));
    const auto& n = m.as<qlslab::meanstd_normalizer>();
    hnni::backend& b = *m.backend;
    // The output starts with more frames than the input, 6 against 4, so the call has to shorten
    // it while keeping the existing frame objects.
    hnni::sequence out = make_sequence(b, wave_frames(6, 2), false);
    const hnni::vector* reused = out.frames[0].get();
    const hnni::sequence in = make_sequence(b, {{3, 5}, {1, 1}, {-1, 0}, {7, 9}}, true);
    n.normalize_sequence(&out, in, false);
    ASSERT_EQ(out.frames.size(), 4u);
    EXPECT_EQ(out.frames[0].get(), reused);
    EXPECT_EQ(out.frames[3]->to_floats(), (std::vector<float>{3, 4}));
    EXPECT_TRUE(out.final);

    hnni::sequence in_place = make_sequence(b, {{3, 5}}, false);
    // Input and output may be the same sequence: (3 - 1) / 2 = 1 and (5 - 1) / 2 = 2.
    n.normalize_sequence(&in_place, in_place, false);
    EXPECT_EQ(in_place.frames[0]->to_floats(), (std::vector<float>{1, 2}));

    // An empty final chunk still ends the stream.
    hnni::sequence ended;
    ended.final = true;
    // The flag is still true from the earlier call; clearing it makes the last check prove that
    // this call sets it.
    out.final = false;
    n.denormalize_sequence(&out, ended);
    EXPECT_TRUE(out.frames.empty());
    EXPECT_TRUE(out.final);
}

// A frame of 2 values against statistics for 1 throws a shape error.
TEST(Normalizers, FramesLongerThanTheStatisticsAreRefused)
{
    const loaded m = load(maxmin_normalizer({0}, {1}, 0, 1));
    auto in = make_vector(*m.backend, {1, 2});
    auto out = m.backend->new_vector(2, false, false);
    EXPECT_THROW(m.as<qlslab::maxmin_normalizer>().normalize(out.get(), in.get(), false), hnni::shape_error);
}

} // namespace
} // namespace blocks_test
