#include "engine/standard/stat_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace qlx {
namespace {

void dense(std::vector<float>& v, float weight)
{
    v.insert(v.end(), {1, 1, 1, weight, 0.5f});
}

void dilated(std::vector<float>& v, float first, float second)
{
    v.insert(v.end(), {1, 1, 2, 0, first, second});
}

// W output values, one conditioning value, the given convolution tap counts, the integer list
// of `listed` entries (listed - 1 residual layers); every layer 1 × 1.
std::vector<float> model_values(int outputs, std::vector<int> taps, int listed)
{
    std::vector<float> v {3, 2, 0, static_cast<float>(outputs), 1, 1, static_cast<float>(listed)};
    v.insert(v.end(), static_cast<std::size_t>(listed), 7.0f);
    v.insert(v.end(), static_cast<std::size_t>(outputs + 2), -1.0f); // range_min
    v.insert(v.end(), static_cast<std::size_t>(outputs + 2), 3.0f);  // range_max
    v.push_back(0.25f);                                              // default condition
    v.push_back(static_cast<float>(taps.size()));
    for (int k : taps) {
        v.insert(v.end(), {1, 1, static_cast<float>(k), 0});
        v.insert(v.end(), static_cast<std::size_t>(k), 1.0f);
    }
    dilated(v, 10.0f, 20.0f); // input layer: past first
    for (int k = 1; k < listed; ++k) {
        dilated(v, 30.0f, 40.0f);
        dense(v, 1.0f);
        dense(v, 2.0f);
        dense(v, 3.0f);
    }
    dense(v, 4.0f);
    dense(v, 5.0f);
    dense(v, 6.0f);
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
    EXPECT_EQ(model.delay(), 1 + 2 + 0);
    ASSERT_EQ(model.gate_layers.size(), 1u);
    EXPECT_EQ(model.input_layer.taps[1](0, 0), 10.0f) << "the input layer's first pair weighs the past";
    EXPECT_EQ(model.gate_layers[0].taps[0](0, 0), 30.0f) << "a gate's first pair weighs the present";
    EXPECT_EQ(model.output_layers[1].weights(0, 0), 6.0f);
    EXPECT_EQ(model.state, std::vector<float>(2, 0.0f));

    model.force_state({9, 9, 1.0f, -1.0f});
    EXPECT_EQ(model.state, (std::vector<float> {0.0f, -1.0f}));
    EXPECT_THROW(model.force_state({9, 9, 1.0f}), std::invalid_argument);

    model.input_history.push_back({1.0f});
    const stat_model copy(model);
    EXPECT_TRUE(copy.input_history.empty());
    EXPECT_EQ(copy.gate_layers[0].taps[0], model.gate_layers[0].taps[0]);

    stat_model plain;
    ASSERT_TRUE(plain.parse(model_values(0, {}, 1)));
    EXPECT_TRUE(plain.gate_layers.empty()) << "a list of one entry has no residual layers";
    EXPECT_EQ(plain.delay(), 0);
}

TEST(StatModel, RefusesModelsCutShortAnywhere)
{
    struct Case {
        const char* name;
        std::vector<float> values;
    };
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
    damaged[damaged.size() - 3] = 2.0f; // the last dense layer's bias length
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

} // namespace
} // namespace qlx
