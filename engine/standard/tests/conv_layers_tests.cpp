#include "engine/standard/conv_layers.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qlx::nn {
namespace {

vector scalar(float v)
{
    return vector::Constant(1, v);
}

// How many of the stored values the layer's read consumed.
template <typename Layer>
long read_from(Layer& layer, const std::vector<float>& stored)
{
    return layer.read(stored.data(), stored.data() + stored.size()) - stored.data();
}

template <typename Layer>
std::vector<float> outputs_of(Layer& layer, const std::vector<float>& inputs)
{
    std::vector<float> out;
    for (float x : inputs)
        out.push_back(layer.step(scalar(x))[0]);
    return out;
}

TEST(ConvLayers, StreamsOfOneValuePerFrame)
{
    struct Case {
        const char* name;
        bool dilated;
        bool reversed;
        std::vector<float> stored;
        std::vector<float> inputs;
        std::vector<float> expected;
    };
    const Case cases[] = {
        // One tap: no history, y = b + W0 x.
        {"one tap", false, false, {1, 1, 1, 1, 2, 0.5f}, {1, 3}, {2.5f, 6.5f}},
        // Three taps (oldest first 100, 10, 1): the first outputs see zeros for the past.
        {"three taps", false, false, {1, 1, 3, 0, 100, 10, 1}, {1, 2, 3}, {1, 12, 123}},
        // Distance 0: both taps weigh the current input.
        {"dilated by zero", true, false, {1, 1, 0, 1, 2, 0.5f, 3, 0.25f}, {1}, {5.75f}},
        // Distance 2: frame 2 is the first to see frame 0 through W1.
        {"dilated by two", true, false, {1, 1, 2, 0, 1, 10}, {1, 2, 3}, {1, 2, 13}},
        {"reversed pairs", true, true, {1, 1, 2, 0, 1, 10}, {1, 2, 3}, {10, 20, 31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = static_cast<long>(c.stored.size());
        if (c.dilated) {
            dilated_conv_layer layer;
            layer.reversed = c.reversed;
            ASSERT_EQ(read_from(layer, c.stored), whole);
            EXPECT_EQ(outputs_of(layer, c.inputs), c.expected);
        } else {
            conv_layer layer;
            ASSERT_EQ(read_from(layer, c.stored), whole);
            EXPECT_EQ(outputs_of(layer, c.inputs), c.expected);
        }
    }
}

TEST(ConvLayers, ShortOrDamagedLayersStopAfterTheirHeader)
{
    struct Case {
        const char* name;
        bool dilated;
        std::vector<float> stored;
        long consumed;
    };
    const Case cases[] = {
        {"taps cut short", false, {1, 1, 2, 0, 5}, 4},
        {"bias cut short", false, {1, 1, 1, 1, 5}, 5},
        {"bias length other than the rows", false, {1, 1, 1, 2, 5, 1, 1}, 4},
        {"huge tap count", false, {1, 1, 1e9f, 0, 5}, 4},
        {"huge dilation", true, {1, 1, 1e9f, 0, 1, 2}, 4},
        {"pairs cut short", true, {1, 1, 1, 0, 1}, 4},
        {"NaN rows", true, {NAN, 1, 1, 0, 1, 2}, 4},
        {"huge rows without columns", true, {2.5e27f, 0, 0, 0}, 4},
        {"short header", true, {1, 1, 1}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dilated) {
            dilated_conv_layer layer;
            EXPECT_EQ(read_from(layer, c.stored), c.consumed);
        } else {
            conv_layer layer(1, 1, 2, false);
            EXPECT_EQ(read_from(layer, c.stored), c.consumed);
            EXPECT_THROW(layer.step(scalar(1)), std::logic_error);
        }
    }
    // A one-tap layer keeps no history, so only the read itself can say that its bias is missing.
    conv_layer one_tap(1, 1, 1, true);
    EXPECT_EQ(read_from(one_tap, std::vector<float> {1, 1, 1, 1, 5}), 5);
    EXPECT_THROW(one_tap.step(scalar(1)), std::logic_error);
    // The previous history survives a read that ends inside the taps.
    conv_layer layer(1, 1, 3, false);
    layer.history.back() = scalar(7);
    read_from(layer, std::vector<float> {1, 1, 3, 0, 1});
    EXPECT_EQ(layer.history.back()[0], 7.0f);
}

TEST(ConvLayers, LongWindowsThatTheWeightsDoNotBoundAreRejected)
{
    // A few kilobytes of model: windows whose zero history alone would take over 100 MB.
    struct Case {
        const char* name;
        bool dilated;
        std::vector<float> header;
    };
    const Case cases[] = {
        {"causal without rows", false, {0, 500, 65536, 0}},
        {"dilated without rows", true, {0, 500, 65536, 0}},
        {"dilated without columns", true, {500, 0, 65536, 0}},
        {"dilated, wide and far", true, {1, 500, 65536, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> stored = c.header;
        stored.resize(1004, 0.5f);
        if (c.dilated) {
            dilated_conv_layer layer;
            EXPECT_EQ(read_from(layer, stored), 4);
            EXPECT_TRUE(layer.history.empty());
            EXPECT_THROW(layer.step(scalar(1)), std::logic_error);
        } else {
            conv_layer layer;
            EXPECT_EQ(read_from(layer, stored), 4);
            EXPECT_TRUE(layer.history.empty());
            EXPECT_THROW(layer.step(scalar(1)), std::logic_error);
        }
    }
}

TEST(ConvLayers, WideLayersAndCopiesContinueTheStream)
{
    // Two inputs to three outputs, no bias: y = W1 x(t) + W0 x(t - 1).
    std::vector<float> stored {3, 2, 2, 0};
    for (int k = 0; k < 12; ++k)
        stored.push_back(static_cast<float>(k));
    conv_layer layer;
    ASSERT_EQ(read_from(layer, stored), static_cast<long>(stored.size()));
    const vector x = vector::Ones(2);
    EXPECT_EQ(layer.step(x), (vector(3) << 15, 17, 19).finished());
    conv_layer copy = layer;
    EXPECT_EQ(copy.step(x), layer.step(x));
    EXPECT_EQ(layer.step(x), (vector(3) << 18, 22, 26).finished());
}

} // namespace
} // namespace qlx::nn
