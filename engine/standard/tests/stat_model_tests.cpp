/*
 * Checks that a stat_model is read from one flat list of floats, refused when the list is short or
 * inconsistent, and then run step by step. The helpers append layers in stored order and
 * model_values joins them into a complete list, so a test can damage one value by counting back
 * from the end. Tests parse first, since predict, force_state and restart work on what parse
 * filled in. Distinct weights such as 10, 30 and 6 show which stored block reached which layer.
 */
#include "engine/standard/stat_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qlx {
namespace {

void layer_values(std::vector<float>& v, std::initializer_list<float> header, std::size_t weights, float weight,
                  std::size_t bias)
{
    v.insert(v.end(), header);
    v.insert(v.end(), weights, weight);
    v.insert(v.end(), bias, 0.5f);
}

// The third header value is the bias length and equals the rows. A 4 × 2 layer thus takes 3 + 8 +
// 4 = 15 values.
void dense(std::vector<float>& v, int rows, int columns, float weight)
{
    layer_values(v, {float(rows), float(columns), float(rows)}, std::size_t(rows * columns), weight, std::size_t(rows));
}

void dilated(std::vector<float>& v, int rows, int columns, float first, float second)
{
    // The header announces two taps and no bias. Only the first tap's block is written here; as no
    // bias follows it, the second block can simply be appended.
    layer_values(v, {float(rows), float(columns), 2, 0}, std::size_t(rows * columns), first, 0);
    v.insert(v.end(), std::size_t(rows * columns), second);
}

// Inputs of 3 values, W outputs, gates of width 1, one conditioning value and one value taken
// from the convolutions; the given convolution tap counts (3 × 3 each) and an integer list of
// `listed` entries (listed - 1 residual layers of width 2); skip sums of 4 values.
std::vector<float> model_values(int outputs, std::vector<int> taps, int listed)
{
    // The fourth value is W and the seventh the length of the integer list that follows. With W =
    // 2, no convolutions and one listed entry there are 111 values: 18 up to the convolution
    // count, 12 for the input layer, then 15, 23 and 43 for the dense layers.
    std::vector<float> v {3, 1, 0, static_cast<float>(outputs), 1, 1, static_cast<float>(listed)};
    v.insert(v.end(), static_cast<std::size_t>(listed), 7.0f);
    v.insert(v.end(), static_cast<std::size_t>(outputs + 2), -1.0f); // range_min
    v.insert(v.end(), static_cast<std::size_t>(outputs + 2), 3.0f);  // range_max
    v.push_back(0.25f);                                              // default condition
    v.push_back(static_cast<float>(taps.size()));
    for (int k : taps)
        layer_values(v, {3, 3, float(k), 0}, std::size_t(9 * k), 0.1f, 0);
    dilated(v, 2, outputs, 10.0f, 20.0f); // input layer: past first
    for (int k = 1; k < listed; ++k) {
        dilated(v, 2, 2, 30.0f, 40.0f);
        dense(v, 2, 2, 0.1f);
        dense(v, 4, 2, 0.2f);
        dense(v, 2, 2, 0.3f);
    }
    dense(v, 4, 2, 0.4f);
    dense(v, 4, 4, 0.5f);
    dense(v, 4 * outputs, 4, 6.0f);
    return v;
}

TEST(StatModel, ParsesWholeModels)
{
    stat_model model;
    auto values = model_values(2, {3, 4, 1}, 2);
    values.push_back(99.0f); // trailing values are ignored
    ASSERT_TRUE(model.parse(values));
    EXPECT_EQ(model.output_size, 2);
    EXPECT_EQ(model.layer_list, (std::vector<std::int32_t> {7, 7}));
    EXPECT_EQ(model.range_min, std::vector<float>(4, -1.0f));
    EXPECT_EQ(model.condition, std::vector<float> {0.25f});
    // Each convolution adds half its tap count rounded down, so 3, 4 and 1 taps give 1, 2 and 0.
    EXPECT_EQ(model.delay(), 1 + 2 + 0);
    ASSERT_EQ(model.gate_layers.size(), 1u);
    // The two kinds of layer store their taps in opposite order: the first block goes to taps[1]
    // here but to taps[0] in a gate. Reading both alike would swap past and present in one of
    // them.
    EXPECT_EQ(model.input_layer.taps[1](0, 0), 10.0f) << "the input layer's first pair weighs the past";
    EXPECT_EQ(model.gate_layers[0].taps[0](0, 0), 30.0f) << "a gate's first pair weighs the present";
    EXPECT_EQ(model.output_layers[1].weights(0, 0), 6.0f);
    EXPECT_EQ(model.state, std::vector<float>(2, 0.0f));

    // The first two values do not enter the state; the others are scaled from their range to -1
    // ... 1. A range of -1 to 3 has middle 1 and half width 2, so 1 becomes 0 and -1 stays -1.
    model.force_state({9, 9, 1.0f, -1.0f});
    EXPECT_EQ(model.state, (std::vector<float> {0.0f, -1.0f}));
    EXPECT_THROW(model.force_state({9, 9, 1.0f}), std::invalid_argument);

    model.input_history.push_back({1.0f});
    const stat_model copy(model);
    EXPECT_TRUE(copy.input_history.empty());
    EXPECT_EQ(copy.gate_layers[0].taps[0], model.gate_layers[0].taps[0]);

    stat_model plain;
    ASSERT_TRUE(plain.parse(model_values(2, {}, 1)));
    EXPECT_TRUE(plain.gate_layers.empty()) << "a list of one entry has no residual layers";
    EXPECT_EQ(plain.delay(), 0);
}

TEST(StatModel, RefusesModelsCutShortAnywhere)
{
    struct Case {
        const char* name;
        std::vector<float> values;
    };
    // The lists end at different stages of reading. With W = 2 the two ranges need 2 · (2 + 2) = 8
    // values, but only 7 follow the header, although 2 · 2 would fit. The counts of 1e9 must also
    // end in a plain refusal.
    const Case cases[] = {
        {"six values", {0, 0, 0, 0, 0, 0}},
        {"no layer count", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"no layers after the count", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0}},
        {"ranges that fit only as 2W values", {0, 0, 0, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"a huge integer list", {0, 0, 0, 0, 0, 0, 1e9f, 1}},
        {"a huge convolution count", {0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1e9f, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stat_model model;
        EXPECT_FALSE(model.parse(c.values));
    }
    // Cut after any number of values short of the whole model.
    const auto whole = model_values(2, {3, 1}, 3);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        stat_model model;
        EXPECT_FALSE(model.parse({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)})) << length;
    }
    // A bias length other than 0 or the rows.
    auto damaged = model_values(2, {}, 1);
    // Behind the wanted value lie 32 weights and 8 biases, so the header's third value is 41 from
    // the end.
    damaged[damaged.size() - 8 * 4 - 8 - 1] = 3.0f; // the last dense layer's bias length (8 rows)
    stat_model model;
    EXPECT_FALSE(model.parse(damaged));
}

TEST(StatModel, SamplingTemperaturesCoverEveryOutput)
{
    struct Case {
        int outputs;
        std::size_t count;
        std::size_t sevenths; // values of 0.7
        std::size_t last;     // values of 0.01
    };
    // The table never has fewer than 40 entries here. Beyond those, 60 outputs add 15 + 5 values,
    // and 43 outputs add 3 of 0.01 and none of 0.7.
    const Case cases[] = {{30, 40, 0, 0}, {43, 43, 0, 3}, {60, 60, 15, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outputs);
        stat_model model;
        ASSERT_TRUE(model.parse(model_values(c.outputs, {}, 1)));
        ASSERT_EQ(model.temperatures.size(), c.count);
        EXPECT_EQ(model.temperatures[0], 0.05f);
        EXPECT_EQ(model.temperatures[39], 0.4f);
        EXPECT_EQ(static_cast<std::size_t>(std::count(model.temperatures.begin(), model.temperatures.end(), 0.7f)), c.sevenths);
        EXPECT_EQ(static_cast<std::size_t>(std::count(model.temperatures.begin(), model.temperatures.end(), 0.01f)), c.last);
    }
}

TEST(StatModel, LayersThatDoNotFitTogetherAreRefused)
{
    auto values = model_values(2, {3}, 2);
    values[values.size() - 8 - 32 - 3] = 9.0f; // the last output layer's rows: 9, not 4W = 8
    stat_model model;
    EXPECT_FALSE(model.parse(values));
}

std::vector<float> frame(float first, float pass_a, float pass_b)
{
    return {first, pass_a, pass_b};
}

TEST(StatModel, PredictionsPassEarlierInputsThrough)
{
    struct Case {
        const char* name;
        std::vector<int> taps;
        std::vector<float> pass_through; // the first pass-through value of steps 1, 2, 3
    };
    // The pass-through lags by one frame less than the delay, and not at all for delays 1 and 0.
    // With 4 taps step 3 returns the value of step 2, while step 1 has nothing earlier and returns
    // its own.
    const Case cases[] = {
        {"delay 2", {4}, {1, 1, 2}},
        {"delay 1", {3, 1}, {1, 2, 3}},
        {"delay 0: the frame just received", {1, 1}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stat_model model;
        ASSERT_TRUE(model.parse(model_values(2, c.taps, 2)));
        for (int step = 0; step < 3; ++step) {
            const auto out = model.predict(frame(0.5f, static_cast<float>(step + 1), 9.0f));
            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(out[0], c.pass_through[static_cast<std::size_t>(step)]);
            EXPECT_EQ(out[1], 9.0f);
            EXPECT_TRUE(std::isfinite(out[2]) && std::isfinite(out[3]));
        }
    }
    stat_model model;
    ASSERT_TRUE(model.parse(model_values(2, {3}, 2)));
    EXPECT_THROW(model.predict({1.0f, 2.0f}), std::invalid_argument);

    stat_model without_convolutions;
    ASSERT_TRUE(without_convolutions.parse(model_values(2, {}, 2)));
    // Without convolutions the output is the W state values alone, and the first prediction gives
    // back the forced state: (1 - 1) / 2 = 0 and (3 - 1) / 2 = 1.
    without_convolutions.force_state({0, 0, 1.0f, 3.0f});
    EXPECT_EQ(without_convolutions.predict(frame(1, 2, 3)), (std::vector<float> {0.0f, 1.0f}));
}

TEST(StatModel, EachModelDrawsItsOwnRepeatableSequence)
{
    const auto values = model_values(3, {3, 2}, 3);
    const auto run = [](stat_model& model, int steps) {
        std::vector<std::vector<float>> out;
        for (int step = 0; step < steps; ++step)
            out.push_back(model.predict(frame(0.1f * static_cast<float>(step), 1.0f, 2.0f)));
        return out;
    };
    stat_model reference;
    ASSERT_TRUE(reference.parse(values));
    const auto alone = run(reference, 4);
    EXPECT_NE(alone[1], alone[2]);

    stat_model first;
    stat_model second;
    ASSERT_TRUE(first.parse(values));
    ASSERT_TRUE(second.parse(values));
    // The two models take turns, so a random sequence shared between them would show as a
    // difference from `alone`.
    for (int step = 0; step < 4; ++step) {
        EXPECT_EQ(first.predict(frame(0.1f * static_cast<float>(step), 1.0f, 2.0f)), alone[static_cast<std::size_t>(step)]);
        EXPECT_EQ(second.predict(frame(0.1f * static_cast<float>(step), 1.0f, 2.0f)), alone[static_cast<std::size_t>(step)]);
    }
    // A restarted model predicts as a freshly parsed one: histories, state, conditioning and
    // random sequence all start again.
    first.set_condition({5.0f});
    first.restart();
    EXPECT_EQ(run(first, 4), alone);
}

} // namespace
} // namespace qlx
