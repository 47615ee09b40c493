#include "engine/voicedb/types/acoustic_distance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

// One single-value frame per entry.
acoustic_block sequence(const std::vector<float>& values)
{
    return acoustic_block(values, 1, 0.005);
}

TEST(AcousticDistance, AlignsSequencesUnderEveryWindow)
{
    struct Case {
        const char* window;
        std::vector<float> first;
        std::vector<float> second;
        alignment_path path;
        double cost;
    };
    const Case cases[] = {
        {"full", {1, 2, 3}, {1, 2, 3}, {{0, 0}, {1, 1}, {2, 2}}, 3e-8},
        {"itakura", {1, 2, 3}, {1, 2, 3}, {{0, 0}, {1, 1}, {2, 2}}, 3e-8},
        {"sakoe-chiba", {1, 2, 3}, {1, 2, 3}, {{0, 0}, {1, 1}, {2, 2}}, 3e-8},
        {"full", {1, 3}, {1, 1, 3}, {{0, 0}, {0, 1}, {1, 2}}, 3e-8},
        {"full", {1, 1, 3}, {1, 3}, {{0, 0}, {1, 0}, {2, 1}}, 3e-8},
        {"full", {0, 4}, {0, 2, 4}, {{0, 0}, {0, 1}, {1, 2}}, 4.0 + 3e-8},
        {"full", {}, {}, {}, 0.0},
        {"itakura", {1, 2}, {}, {}, 1e8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        acoustic_distance metric;
        metric.window = c.window;
        double cost = -1.0;
        EXPECT_EQ(metric.align(sequence(c.first), sequence(c.second), cost), c.path);
        EXPECT_NEAR(cost, c.cost, 1e-12);
    }
}

// The cost of an alignment is its path's cells summed in order, each a step and the frames'
// distance, bit for bit: blocks wider than the eight columns a row's distances are taken at a time,
// split frames with values under the floor, windows whose bands start anywhere.
TEST(AcousticDistance, CostIsTheSumAlongItsPath)
{
    const auto block = [](int frames, float seed) {
        std::vector<float> values;
        for (int i = 0; i < frames; ++i)
            for (int k = 0; k < 3 + 17 + 2; ++k)
                values.push_back(40.0f * std::sin(seed * static_cast<float>(i * 22 + k + 1)) - 10.0f);
        return acoustic_block(values, 22, 17, 2, 0.005);
    };
    for (const char* window : {"full", "itakura", "sakoe-chiba"}) {
        SCOPED_TRACE(window);
        acoustic_distance metric;
        metric.window = window;
        metric.floor = -30.0f;
        const acoustic_block rows = block(23, 0.37f);
        const acoustic_block columns = block(19, 0.53f);
        double cost = 0.0;
        const alignment_path path = metric.align(rows, columns, cost);
        ASSERT_FALSE(path.empty());
        double sum = 0.0;
        for (const auto& [i, j] : path)
            sum = (sum + 1e-8) + metric.distance(*rows.stored_frame(i), *columns.stored_frame(j));
        EXPECT_EQ(cost, sum);
    }
}

// The join cost taken without the path is the path's cost, bit for bit: either block the longer,
// lengths on and off the four rows taken at a time, narrow blocks, empty ones and thumbnail
// weights.
TEST(AcousticDistance, CostWithoutThePathIsThePathsCost)
{
    const auto frames = [](int count, float seed) {
        std::vector<float> values;
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < 3 + 17 + 2; ++k)
                values.push_back(40.0f * std::sin(seed * static_cast<float>(i * 22 + k + 1)) - 10.0f);
        return values;
    };
    const std::pair<int, int> shapes[] = {{1, 1}, {3, 7}, {7, 3}, {5, 5}, {9, 2}, {23, 19}, {2, 30}, {13, 1}, {0, 0}, {4, 0}};
    for (const char* window : {"full", "itakura", "sakoe-chiba"})
        for (const auto& [n_first, n_second] : shapes) {
            SCOPED_TRACE(::testing::Message() << window << " " << n_first << "x" << n_second);
            acoustic_distance metric;
            metric.window = window;
            metric.floor = -30.0f;
            const acoustic_block first(frames(n_first, 0.37f), 22, 17, 2, 0.005);
            const acoustic_block second(frames(n_second, 0.53f), 22, 17, 2, 0.005);
            double cost = -1.0;
            metric.align(first, second, cost);
            EXPECT_EQ(metric.alignment_cost(first, second), cost);
        }

    reduced_acoustic_block thumbnail;
    for (int k = 0; k < 11; ++k)
        thumbnail.push_frame(new acoustic_frame({static_cast<float>(k % 3), 1.0f}), 1.0 + k % 4);
    const acoustic_block plain({0, 1, 3, 1, 2, 2, 1, 0, 4, 1, 0, 0, 2, 3, 1, 1, 3, 0}, 2, 0.005);
    for (const char* window : {"full", "itakura"}) {
        SCOPED_TRACE(window);
        acoustic_distance metric;
        metric.window = window;
        double cost = -1.0;
        metric.align(plain, thumbnail, cost);
        EXPECT_EQ(metric.alignment_cost(plain, thumbnail), cost);
        EXPECT_EQ(metric.alignment_cost(thumbnail, plain), cost);
    }
}

// A thumbnail frame weighs as many positions as it stands for: a diagonal step takes the larger
// of the two frames' weights, a step along one sequence the smaller.
TEST(AcousticDistance, ThumbnailFramesWeighTheirSteps)
{
    struct Case {
        const char* name;
        std::vector<float> plain;
        std::vector<std::pair<float, double>> thumbnail; // value, positions it stands for
        alignment_path path;                             // (plain, thumbnail)
        double cost;
    };
    const Case cases[] = {
        // 0 against 1 on the first, diagonal, step weighs max(1, 3); then 1 against 1 and 5
        // against 5 cost nothing.
        {"diagonal", {0, 1, 5}, {{1.0f, 3.0}, {5.0f, 2.0}}, {{0, 0}, {1, 0}, {2, 1}}, 3.0 + 3e-8},
        // A step down the plain sequence costs min(1, 3) × (0 − 2)².
        {"along one side", {2, 0}, {{2.0f, 3.0}}, {{0, 0}, {1, 0}}, 4.0 + 2e-8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reduced_acoustic_block thumbnail;
        for (const auto& [value, positions] : c.thumbnail)
            thumbnail.push_frame(new acoustic_frame({value}), positions);
        const acoustic_distance metric;
        double cost = -1.0;
        EXPECT_EQ(metric.align(sequence(c.plain), thumbnail, cost), c.path);
        EXPECT_NEAR(cost, c.cost, 1e-12);
    }
}

TEST(AcousticDistance, GaussiansAndLikelihoods)
{
    acoustic_distance metric;
    metric.dimension = 2;
    const auto empty = metric.estimate_gaussian({});
    EXPECT_EQ(empty.mean, (std::vector<float> {0, 0}));
    EXPECT_EQ(empty.variance, (std::vector<float> {0.001f, 0.001f}));

    const acoustic_frame a({1.0f, -5000.0f});
    const acoustic_frame b({3.0f, -5000.0f, 7.0f}); // the value past the dimension is left out
    const auto g = metric.estimate_gaussian({&a, &b});
    EXPECT_FLOAT_EQ(g.mean[0], 2.0f);
    EXPECT_FLOAT_EQ(g.mean[1], -1000.0f) << "floored";
    EXPECT_NEAR(g.variance[0], 1.0f, 1e-3f);

    const float at_mean = metric.likelihood(g, acoustic_frame({2.0f, -1000.0f}));
    const float away = metric.likelihood(g, acoustic_frame({6.0f, -1000.0f}));
    EXPECT_GT(at_mean, away);
    acoustic_distance none;
    EXPECT_NEAR(none.likelihood(g, a), 1.108e-38f, 1e-40f);
    EXPECT_NEAR(metric.likelihood(g, acoustic_frame({NAN, -1000.0f})), 1.108e-38f, 1e-40f) << "a damaged frame";

    acoustic_distance split;
    split.encoded = true;
    split.first_size = 2;
    split.second_size = 1;
    std::unique_ptr<acoustic_frame> made(split.make_default_frame());
    EXPECT_EQ(made->values, (std::vector<float> {0, 0, 0, -12, -12, 1}));
    EXPECT_FALSE(split.is_above_floor(acoustic_frame({5, 5, 5, -2000, -3000, 9}, 2, 1)));
    EXPECT_TRUE(split.is_above_floor(*made));
    const acoustic_frame near({1.0f}), far({9.0f});
    EXPECT_EQ(metric.nearest_frame({&far, &near}, acoustic_frame({2.0f})), &near);
    EXPECT_EQ(metric.nearest_frame({}, near), nullptr);
}

} // namespace
} // namespace qlx
