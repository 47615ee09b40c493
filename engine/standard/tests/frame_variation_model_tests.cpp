#include "engine/standard/frame_variation_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

// n values of low 0 and high 10, offsets `offset`; a hidden layer of zeros and an output layer
// whose bias alone gives the means, log-variances and log-scales.
std::vector<float> network(int n, float offset, std::vector<float> output_bias)
{
    std::vector<float> v {static_cast<float>(n)};
    v.insert(v.end(), static_cast<std::size_t>(n), 0.0f);
    v.insert(v.end(), static_cast<std::size_t>(n), 10.0f);
    v.insert(v.end(), static_cast<std::size_t>(n), offset);
    v.insert(v.end(), {2.0f, static_cast<float>(n), 0.0f});
    v.insert(v.end(), static_cast<std::size_t>(2 * n), 0.0f);
    v.insert(v.end(), {static_cast<float>(3 * n), 2.0f, static_cast<float>(3 * n)});
    v.insert(v.end(), static_cast<std::size_t>(6 * n), 0.0f);
    v.insert(v.end(), output_bias.begin(), output_bias.end());
    return v;
}

// Means 0, log-variances 0 (unit spread), log-scales 0.
std::vector<float> unit_spread(int n)
{
    return std::vector<float>(static_cast<std::size_t>(3 * n), 0.0f);
}

TEST(FrameVariationModel, ReadsOnlyWholeModelsOfMatchingLayers)
{
    frame_variation_model model;
    EXPECT_TRUE(model.read(network(4, 0.0f, unit_spread(4))));
    struct Case {
        const char* name;
        std::vector<float> values;
    };
    auto longer = network(4, 0.0f, unit_spread(4));
    longer.push_back(0.0f);
    auto shorter = network(4, 0.0f, unit_spread(4));
    shorter.pop_back();
    auto wrong_outputs = network(4, 0.0f, unit_spread(4));
    wrong_outputs[1 + 12 + 3 + 8] = 11.0f; // output rows 11 of a 3n = 12 layer
    const Case damaged[] = {
        {"empty", {}},
        {"trailing value", longer},
        {"cut short", shorter},
        {"ranges cut short", {4, 0, 0, 0}},
        {"huge count", {1e9f, 0, 0, 0}},
        {"output layer of another size", wrong_outputs},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        frame_variation_model fresh;
        EXPECT_FALSE(fresh.read(c.values));
    }
}

TEST(FrameVariationModel, ResultsAreScaledOffsetsWithinTheLimits)
{
    // Log-variances of -200 leave the means alone: c = (1, 0, 0, 0), so every y is 1/sqrt(2) and
    // r = 0.5 scaled by e^0 (approximated within 3 %) plus the offset 0.1.
    std::vector<float> bias = unit_spread(4);
    bias[0] = 1.0f;
    for (int i = 4; i < 8; ++i)
        bias[static_cast<std::size_t>(i)] = -200.0f;
    frame_variation_model model;
    ASSERT_TRUE(model.read(network(4, 0.1f, bias)));
    const std::vector<float> input {-5.0f, 2.0f, 20.0f, 5.0f};
    EXPECT_EQ(model.generate(input), std::vector<float>(4, 24.0f)) << "limits of a model never given its own";
    model.set_limits(24.0f, -24.0f);
    for (float v : model.generate(input))
        EXPECT_NEAR(v, 10.0f * (0.5f + 0.1f), 0.2f);
    model.set_limits(-1.0f, 1.0f);
    EXPECT_EQ(model.generate(input), std::vector<float>(4, 0.0f));

    // A damaged model asking for e^1e15 spreads gets results within the limits.
    std::vector<float> wild = unit_spread(4);
    for (int i = 4; i < 12; ++i)
        wild[static_cast<std::size_t>(i)] = 1e15f;
    frame_variation_model damaged;
    ASSERT_TRUE(damaged.read(network(4, 0.0f, wild)));
    damaged.set_limits(24.0f, -24.0f);
    for (float v : damaged.generate(input)) {
        EXPECT_GE(v, -24.0f);
        EXPECT_LE(v, 24.0f);
    }
}

TEST(FrameVariationModel, EachModelDrawsItsOwnRepeatableSequence)
{
    const auto data = network(6, 0.0f, unit_spread(6));
    const std::vector<float> input(6, 5.0f);
    frame_variation_model first;
    frame_variation_model second;
    ASSERT_TRUE(first.read(data));
    ASSERT_TRUE(second.read(data));
    first.set_limits(24.0f, -24.0f);
    second.set_limits(24.0f, -24.0f);
    // Interleaved calls of two models give each the sequence it gives alone.
    std::vector<std::vector<float>> alone;
    frame_variation_model reference;
    ASSERT_TRUE(reference.read(data));
    reference.set_limits(24.0f, -24.0f);
    for (int k = 0; k < 3; ++k)
        alone.push_back(reference.generate(input));
    EXPECT_NE(alone[0], alone[1]) << "the draws vary from frame to frame";
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(first.generate(input), alone[static_cast<std::size_t>(k)]);
        EXPECT_EQ(second.generate(input), alone[static_cast<std::size_t>(k)]);
    }
    first.restart();
    EXPECT_EQ(first.generate(input), alone[0]) << "a restarted model starts its sequence again";
    for (float v : alone[0])
        EXPECT_TRUE(std::isfinite(v));

    // An odd count draws a last pair and uses its first value only.
    frame_variation_model odd;
    ASSERT_TRUE(odd.read(network(5, 0.0f, unit_spread(5))));
    odd.set_limits(24.0f, -24.0f);
    EXPECT_EQ(odd.generate(std::vector<float>(5, 5.0f)).size(), 5u);
}

} // namespace
} // namespace qlx
