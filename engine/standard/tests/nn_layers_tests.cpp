/*
 * Checks the layer readers and the arithmetic of the dense, lookup and recurrent layers on
 * hand-made arrays small enough to work out on paper. The first test looks at where a reader stops
 * and what it leaves in its target, since a loader notices damage by the position. The others read
 * a whole layer, run it and compare the output with values derived from the stored order of the
 * weights.
 */
#include "engine/standard/nn_layers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace qlx::nn {
namespace {


TEST(NnLayers, ReadersStopWhereTheDataEndsOrIsDamaged)
{
    struct Case {
        const char* name;
        bool dense; // else a matrix
        std::vector<float> values;
        long consumed;
        long rows, columns;
    };
    // A size of 7 by 7 means that the target was left alone. Header values are truncated, so 2.9
    // means two rows, and two header values plus two entries make 4 consumed. A negative or NaN
    // size consumes nothing, while one too big for the data stops after the header. A layer cut
    // inside its bias has already replaced its weights, hence 2 by 1 there. Huge rows without
    // columns need no entries, yet are refused.
    const Case cases[] = {
        {"truncated header values", false, {2.9f, 1, 5, 6}, 4, 2, 1},
        {"negative fraction is zero rows", false, {-0.5f, 3}, 2, 0, 3},
        {"short entries", false, {2, 2, 1}, 2, 7, 7},
        {"negative rows", false, {-2, 1, 1, 1}, 0, 7, 7},
        {"NaN columns", false, {1, NAN, 1}, 0, 7, 7},
        {"huge size", false, {1e9f, 1e9f, 1}, 2, 7, 7},
        {"one value", false, {1}, 0, 7, 7},
        {"layer without bias", true, {2, 1, 0, 1, 2, 99}, 5, 2, 1},
        {"layer ends inside its weights", true, {2, 1, 2, 1}, 3, 7, 7},
        {"layer ends inside its bias", true, {2, 1, 2, 1, 2, 3}, 5, 2, 1},
        {"bias length other than the rows", true, {2, 1, 1, 1, 2, 3}, 3, 7, 7},
        {"short layer header", true, {2, 1}, 0, 7, 7},
        {"layer of huge rows without columns", true, {1e9f, 0, 0}, 3, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dense_layer layer;
        // A size that no case stores, so that an untouched target can be told from a read one.
        layer.weights = matrix::Zero(7, 7);
        const float* begin = c.values.data();
        const float* end = begin + c.values.size();
        const float* reached = c.dense ? layer.read(begin, end) : read_matrix(layer.weights, begin, end);
        EXPECT_EQ(reached - begin, c.consumed);
        EXPECT_EQ(layer.weights.rows(), c.rows);
        EXPECT_EQ(layer.weights.cols(), c.columns);
    }
}

TEST(NnLayers, DenseLayerGatherAndRows)
{
    // Two rows, two columns, two bias values, then the weights by column: the rows are (1, 3) and
    // (2, 4). Ones as input give 4 + 10 = 14 and 6 + 20 = 26; weights taken by row would give 13
    // and 27.
    const std::vector<float> stored {2, 2, 2, 1, 2, 3, 4, 10, 20};
    dense_layer layer;
    ASSERT_EQ(layer.read(stored.data(), stored.data() + stored.size()), stored.data() + stored.size());
    vector x(2);
    x << 1, 1;
    EXPECT_EQ(layer.apply(x), (vector(2) << 14, 26).finished());
    // An emptied bias must be left out of the sum, not read.
    layer.bias.resize(0);
    EXPECT_EQ(layer.apply(x), (vector(2) << 4, 6).finished());

    matrix table(3, 2);
    // Eigen's comma initialiser fills by row whatever the storage order, so row 2 is (5, 6).
    table << 1, 2, 3, 4, 5, 6;
    // Rows come in the order asked for, not in table order.
    EXPECT_EQ(gather_rows(table, {2, 0}), (vector(4) << 5, 6, 1, 2).finished());
    EXPECT_EQ(gather_rows(table, {}).size(), 0);
    EXPECT_EQ(matrix_row(table, 1), (vector(2) << 3, 4).finished());
    // Index 3 is the first one past a table of three rows.
    EXPECT_THROW(gather_rows(table, {3}), std::out_of_range);
    EXPECT_THROW(matrix_row(table, -1), std::out_of_range);
}

// A recurrent layer of H = 1 over inputs of one value, all weights zero but the input's
// candidate weight w.
std::vector<float> recurrent_values(int directions, float w)
{
    // One direction takes 13 values: the count, then two layers of three header values and three
    // weights. In the input layer the weights are reset, update and candidate, so w comes last.
    std::vector<float> values {static_cast<float>(directions)};
    for (int d = 0; d < directions; ++d) {
        values.insert(values.end(), {3, 1, 0, 0, 0, w});
        values.insert(values.end(), {3, 1, 0, 0, 0, 0});
    }
    return values;
}

TEST(NnLayers, RecurrentLayerRunsOneOrTwoDirections)
{
    // Zero weights put the gates at 0.5 and the candidate at 0, so 0.8 is halved to 0.4. One layer
    // can serve as both arguments because x and h each have one value.
    dense_layer zero_in(1, 3, true);
    zero_in.weights.setZero();
    zero_in.bias.setZero();
    vector h(1);
    h << 0.8f;
    EXPECT_FLOAT_EQ(gru_layer::step(zero_in, zero_in, vector::Ones(1), h)[0], 0.4f);

    const std::vector<vector> sequence {vector::Ones(1), vector::Ones(1)};
    // Gates at 0.5 and the candidate tanh(w · x) on every step: h' = 0.5 · tanh(1) + 0.5 · h.
    const float first = 0.5f * std::tanh(1.0f);
    // The second step adds the same half candidate to half the previous state: 0.381 + 0.190 =
    // 0.571.
    const float second = first + 0.5f * first;
    for (int directions : {1, 2}) {
        SCOPED_TRACE(directions);
        const auto stored = recurrent_values(directions, 1.0f);
        gru_layer layer;
        ASSERT_EQ(layer.read(stored.data(), stored.data() + stored.size()), stored.data() + stored.size());
        const auto out = layer.run(sequence);
        ASSERT_EQ(out.size(), 2u);
        // With H = 1 the output length equals the number of directions.
        ASSERT_EQ(out[0].size(), directions);
        EXPECT_NEAR(out[0][0], first, 1e-6f);
        EXPECT_NEAR(out[1][0], second, 1e-6f);
        if (directions == 2) { // the backward state at frame 0 has consumed the whole sequence
            EXPECT_NEAR(out[0][1], second, 1e-6f);
        }
    }
    const auto forward_only = recurrent_values(1, 1.0f);
    std::vector<float> announced_two = forward_only;
    // Two directions are announced but the data ends after the first. The read must then report
    // nothing consumed, even though the forward layers were filled, as the copy below relies on.
    announced_two[0] = 2;
    gru_layer layer;
    EXPECT_EQ(layer.read(announced_two.data(), announced_two.data() + announced_two.size()), announced_two.data());
    const gru_layer copy = layer;
    EXPECT_EQ(copy.forward_input->weights, layer.forward_input->weights);
    // The pointers must differ: each layer owns its matrices, and a copy gets its own.
    EXPECT_NE(copy.forward_input.get(), layer.forward_input.get());
}

} // namespace
} // namespace qlx::nn
