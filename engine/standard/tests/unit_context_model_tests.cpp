/*
 * Checks how the context networks are read from stored floats, how index windows become
 * embeddings, and how two embeddings become a distance. A chained builder writes the tables and
 * layers in the order read expects, mostly with equal weights, so expected values reduce to short
 * tanh sums. A network must be read before it embeds, and the embeddings of a set are its
 * networks' embeddings joined in the order they were added.
 */
#include "engine/standard/unit_context_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace qlx::nn {
namespace {

// Stored forms: a table is V, E, values; a layer rows, columns, bias length, weights, bias.
struct stored {
    std::vector<float> values;

    // Values rise by 0.1 in stored order, and the reader takes them column by column. With 6 rows,
    // row 1 therefore holds stored values 1 and 7. Returning the object itself lets calls be
    // chained.
    stored& table(int rows, int columns, float start)
    {
        values.insert(values.end(), {static_cast<float>(rows), static_cast<float>(columns)});
        for (int k = 0; k < rows * columns; ++k)
            values.push_back(start + 0.1f * static_cast<float>(k));
        return *this;
    }
    stored& layer(int rows, int columns, float weight, std::vector<float> bias = {})
    {
        values.insert(values.end(), {static_cast<float>(rows), static_cast<float>(columns), static_cast<float>(bias.size())});
        values.insert(values.end(), static_cast<std::size_t>(rows * columns), weight);
        values.insert(values.end(), bias.begin(), bias.end());
        return *this;
    }
};

// V phonemes of width E, a window of `window`, embeddings of `size` values; the distance layer
// sums the squared differences and adds `offset`.
std::vector<float> plain_network(int window, int width, int size, float offset = 0.0f)
{
    // Each layer's columns must equal the rows of the one before, and the first takes window ·
    // width inputs. Window 5, width 4 and size 3 give 26 + 63 + 9 + 9 + 7 = 114 values.
    return stored {}
        .table(6, width, 0.1f)
        .layer(3, window * width, 0.5f)
        .layer(2, 3, 1.0f)
        .layer(size, 2, 2.0f)
        .layer(1, size, 1.0f, {offset})
        .values;
}

TEST(UnitContextModel, ReadsOnlyWholeChainedNetworks)
{
    udemodel model;
    ASSERT_TRUE(model.read(plain_network(5, 4, 3)));
    EXPECT_EQ(model.window_shape(), (std::pair<std::int32_t, std::int32_t> {5, 0}));
    EXPECT_EQ(model.embedding_size(), 3);

    struct Case {
        const char* name;
        std::vector<float> values;
    };
    auto longer = plain_network(5, 4, 3);
    longer.push_back(0.0f);
    auto shorter = plain_network(5, 4, 3);
    shorter.pop_back();
    // Length alone does not decide: the last three lists are complete for their own headers but
    // break a rule between or within them. In the first of these a layer of 3 rows is followed by
    // one that takes 4 inputs.
    const Case damaged[] = {
        {"empty", {}},
        {"one value too many", longer},
        {"one value too few", shorter},
        {"layers that do not chain", stored {}.table(6, 4, 0).layer(3, 20, 1).layer(2, 4, 1).layer(3, 2, 1).layer(1, 3, 1).values},
        {"distance layer of another size", stored {}.table(6, 4, 0).layer(3, 20, 1).layer(2, 3, 1).layer(3, 2, 1).layer(1, 2, 1).values},
        {"table without columns", stored {}.table(6, 0, 0).layer(3, 20, 1).layer(2, 3, 1).layer(3, 2, 1).layer(1, 3, 1).values},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        udemodel fresh;
        EXPECT_FALSE(fresh.read(c.values));
    }

    udemodel uneven;
    // The window is the first layer's columns divided by the width, with the rest kept: 57 = 7 · 8
    // + 1. Such a model can be read, but no whole number of indices fills its inputs.
    ASSERT_TRUE(uneven.read(stored {}.table(6, 8, 0).layer(3, 57, 1).layer(2, 3, 1).layer(3, 2, 1).layer(1, 3, 1).values));
    EXPECT_EQ(uneven.window_shape(), (std::pair<std::int32_t, std::int32_t> {7, 1}));
    EXPECT_THROW(uneven.embed({0, 1, 2, 3, 4, 5, 0}), std::invalid_argument) << "56 inputs for 57";
}

TEST(UnitContextModel, EmbeddingsAndDistances)
{
    // E = 1, window 2: table rows 0.1 ... 0.6; layers 1 × 2 of 1, then 1 × 1 of 1 and of 2.
    udemodel model;
    ASSERT_TRUE(model.read(stored {}.table(6, 1, 0.1f).layer(1, 2, 1).layer(1, 1, 1).layer(1, 1, 2).layer(1, 1, 1, {0.25f}).values));
    const auto e = model.embed({0, 2});
    ASSERT_EQ(e.size(), 1u);
    // Indices 0 and 2 pick 0.1 and 0.3. The first two layers apply tanh and the third is linear,
    // which gives about 0.725.
    EXPECT_NEAR(e[0], 2.0 * std::tanh(std::tanh(0.1 + 0.3)), 1e-6);
    EXPECT_DOUBLE_EQ(model.distance(e, e), 0.25);
    const auto other = model.embed({5, 5});
    // The window {5, 5} sums to 1.2 and embeds to about 1.365, so the squared difference of about
    // 0.409 plus the offset gives about 0.659.
    EXPECT_NEAR(model.distance(e, other), (e[0] - other[0]) * (e[0] - other[0]) + 0.25, 1e-6);
    EXPECT_NEAR(model.distance_of({0, 2}, {5, 5}), model.distance(e, other), 1e-12);

    EXPECT_THROW(model.embed({0, 6}), std::out_of_range);
    EXPECT_THROW(model.embed({-1, 0}), std::out_of_range);
    // Both sides agree in size here, but this model's embeddings hold one value, so the pair is
    // refused.
    EXPECT_THROW(model.distance({1.0f, 2.0f}, {1.0f, 2.0f}), std::invalid_argument);

    udemodel negative;
    ASSERT_TRUE(negative.read(stored {}.table(6, 1, 0.1f).layer(1, 2, 1).layer(1, 1, 1).layer(1, 1, 2).layer(1, 1, 1, {-1.0f}).values));
    // Equal embeddings leave only the offset of -1, which is raised to 0. The embedding may come
    // from the other model because only its size has to fit.
    EXPECT_EQ(negative.distance(e, e), 0.0) << "never below 0";
}

TEST(UnitContextModel, FactorizedTowersShareTheCentre)
{
    // Centre table 6 × 2, context table 6 × 1; window 3: each tower takes 2 inputs.
    const auto values = stored {}
                            .table(6, 2, 1.0f)
                            .table(6, 1, 0.1f)
                            .layer(2, 2, 1.0f)
                            .layer(1, 2, 1.0f)
                            .layer(2, 2, -1.0f)
                            .layer(1, 2, 1.0f)
                            .layer(1, 4, 1.0f)
                            .values;
    udemodel_factorized model;
    ASSERT_TRUE(model.read(values));
    EXPECT_EQ(model.window_shape().first, 3);
    EXPECT_EQ(model.embedding_size(), 4);
    // The embedding is the two centre values followed by one value from each tower. Both towers
    // also read the context value of the centre index: 0.1 + 0.2 = 0.3 gives about 0.583, and the
    // second tower's weights of -1 turn 0.2 + 0.5 into about -1.209.
    const auto e = model.embed({0, 1, 4});
    ASSERT_EQ(e.size(), 4u);
    // The centre row of index 1 (stored column by column over 6 rows), then the towers over
    // indices (0, 1) and (1, 4).
    EXPECT_FLOAT_EQ(e[0], 1.1f);
    EXPECT_FLOAT_EQ(e[1], 1.7f);
    EXPECT_NEAR(e[2], 2.0 * std::tanh(0.1 + 0.2), 1e-6);
    EXPECT_NEAR(e[3], 2.0 * std::tanh(-(0.2 + 0.5)), 1e-6);
    EXPECT_THROW(model.embed({0, 1}), std::invalid_argument);

    const auto copy = model.clone();
    EXPECT_EQ(copy->embed({0, 1, 4}), e);
    EXPECT_EQ(copy->window_shape().first, 3);
}

TEST(UnitContextModel, SetsAverageTheirNetworksInOrder)
{
    udemodel_set empty;
    EXPECT_EQ(empty.window_shape(), 0);
    EXPECT_EQ(empty.distance({}, {}), (std::pair<double, double> {0.0, 0.0}));

    udemodel_set set;
    // Unequal sizes make the boundaries matter: the networks own values 0-3, 4-9 and 10-11 of the
    // joined embedding.
    for (int size : {4, 6, 2}) {
        auto model = std::make_unique<udemodel>();
        ASSERT_TRUE(model->read(plain_network(5, 4, size)));
        set.add(std::move(model));
    }
    EXPECT_EQ(set.window_shape(), 5);
    EXPECT_EQ(set.embedding_size(), 12);
    // Differences of 1 in values 0-3, 2 in values 4-9 and 3 in values 10-11.
    std::vector<float> x(12, 0.0f);
    std::vector<float> y {1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3};
    const auto [mean, count] = set.distance(x, y);
    EXPECT_DOUBLE_EQ(count, 3.0);
    // Each network sums its squared differences: 4 · 1, 6 · 4 and 2 · 9. The sum is divided by the
    // number of networks, not by the 12 values.
    EXPECT_DOUBLE_EQ(mean, (4.0 + 24.0 + 18.0) / 3.0);
    EXPECT_THROW(set.distance(std::vector<float>(11), std::vector<float>(11)), std::invalid_argument);

    const udemodel_set copy = set.clone();
    const std::vector<std::int32_t> a {0, 1, 2, 3, 4};
    const std::vector<std::int32_t> b {5, 4, 3, 2, 1};
    EXPECT_EQ(copy.embed_all(a), set.embed_all(a));
    EXPECT_EQ(copy.embed_all(a).size(), 12u);
    EXPECT_DOUBLE_EQ(copy.distance_of(a, b), set.distance_of(a, b));
}

} // namespace
} // namespace qlx::nn
