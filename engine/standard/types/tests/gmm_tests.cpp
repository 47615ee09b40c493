/*
 * Exercises the mixture handle on small models whose results can be worked out by hand. The cases
 * cover the stored form and its damaged variants, independence of copies, marginals, and one
 * training round of accumulate, apply and reset.
 */
#include "engine/standard/types/gmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <utility>

namespace qlx {
namespace {

TEST(Gmm, WritesAndReadsBackAndGivesPosteriors)
{
    // Two components of one dimension take 2 + 2 + 2 + 2 = 8 values, so the final 99 must stay
    // unread.
    const std::vector<float> stored {2, 1, 0.25f, 0.75f, -1.0f, 1.0f, 1.0f, 1.0f, 99.0f};
    gmm model;
    const float* end = model.read(stored.data(), stored.data() + stored.size());
    EXPECT_EQ(end, stored.data() + 8);
    EXPECT_EQ(model.component_count(), 2);
    EXPECT_EQ(model.write(), std::vector<float>(stored.begin(), stored.end() - 1));
    model.prepare();
    const float at_first[] = {-1.0f};
    const auto p = model.posteriors(at_first, 1.0);
    ASSERT_EQ(p.size(), 2u);
    // The point lies on the first mean and 2 away from the second. Both variances are 1, so the
    // normalisers cancel and the posteriors are about 0.71 and 0.29.
    const double first = 0.25 * std::exp(0.0);
    const double second = 0.75 * std::exp(-0.5 * 4.0);
    EXPECT_NEAR(p[0], first / (first + second), 1e-5);
    EXPECT_NEAR(p[0] + p[1], 1.0, 1e-6);
}

TEST(Gmm, ReadsStopWhereTheDataEnds)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        long consumed;
        int components;
    };
    // Three components in the result mean the model was left unchanged. With dimension 0 the
    // product of the sizes is 0, so only the separate check on the component count refuses {4, 0}.
    // The last two cases pass the size check but stop after the last whole group.
    const Case cases[] = {
        {"one value", {1}, 0, 3},
        {"huge size", {1e9f, 1e9f, 1, 2, 3}, 0, 3},
        {"more components than values", {4, 0, 1, 2, 3}, 0, 3},
        {"negative count", {-2, 1, 0}, 0, 3},
        {"NaN dimension", {1, NAN, 0, 0, 0}, 0, 3},
        {"empty model", {0, 5}, 2, 0},
        {"ends inside the means", {2, 1, 0.25f, 0.75f, -1}, 4, 2},
        {"ends inside the variances", {1, 2, 1, 0, 0, 1}, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gmm model;
        model.init_uniform(3, 2);
        const float* end = model.read(c.values.data(), c.values.data() + c.values.size());
        EXPECT_EQ(end - c.values.data(), c.consumed);
        EXPECT_EQ(model.component_count(), c.components);
    }
}

TEST(Gmm, CopiesAreIndependent)
{
    gmm a;
    a.init_uniform(2, 3);
    gmm b = a;
    // Resizing b would show up in a if the two shared a handle.
    b.init_uniform(1, 1);
    EXPECT_EQ(a.component_count(), 2);
    EXPECT_EQ(a.dimension(), 3);
    b.assign(a);
    EXPECT_EQ(b.write(), a.write());
}

TEST(Gmm, MarginalsKeepTheirDimensionsOfEveryComponent)
{
    const std::vector<float> stored {2, 3, 0.25f, 0.75f, 1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    gmm source;
    source.read(stored.data(), stored.data() + stored.size());
    gmm tail;
    tail.marginal(source, 1, 2);
    // Dimensions 1 and 2 of the rows 1 2 3 and 4 5 6 leave 2 3 and 5 6.
    EXPECT_EQ(tail.write(), (std::vector<float> {2, 2, 0.25f, 0.75f, 2, 3, 5, 6, 0.2f, 0.3f, 0.5f, 0.6f}));
    EXPECT_EQ(tail.floor(1, 1), 0.0001f);
    // In turn: a negative start, an end at 4 of 3 dimensions, more dimensions than the source has,
    // and a negative count.
    for (const auto& [first, m] : {std::pair {-1, 1}, std::pair {2, 2}, std::pair {0, 4}, std::pair {0, -1}}) {
        SCOPED_TRACE(first);
        EXPECT_THROW(tail.marginal(source, first, m), std::invalid_argument);
        // The refused call must not have resized the earlier marginal.
        EXPECT_EQ(tail.dimension(), 2);
    }
}

TEST(Gmm, AccumulatedVectorsReestimateTheMixture)
{
    // Two far-apart components: each vector belongs wholly to the nearer one.
    const std::vector<float> stored {2, 1, 0.5f, 0.5f, 0, 10, 1, 1};
    gmm model;
    model.read(stored.data(), stored.data() + stored.size());
    model.prepare();
    gmm_accumulator statistics(model);
    const double log_half = std::log(0.5);
    const double log_norm = -0.5 * std::log(2 * M_PI);
    const float points[] = {0, 2, 10};
    // The point 2 lies 2 from mean 0 with variance 1, which costs 4 / 2 = 2. The other component
    // is 8 away and costs 32, so its share is negligible.
    const double best[] = {log_half + log_norm, log_half + log_norm - 2, log_half + log_norm};
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(model.accumulate(statistics, &points[j]), best[j], 1e-5) << j;
    EXPECT_EQ(statistics.total(), 3.0f);
    EXPECT_NEAR(statistics.weight_sum(0), 2.0, 1e-6);
    EXPECT_NEAR(statistics.sum(0, 0), 2.0, 1e-6);
    EXPECT_NEAR(statistics.square_sum(0, 0), 4.0, 1e-6);
    EXPECT_NEAR(statistics.sum(1, 0), 10.0, 1e-6);

    statistics.apply(model);
    // Component 0 gathered the points 0 and 2: weight 2 of 3, mean 2 / 2 = 1, variance 4 / 2 - 1 =
    // 1.
    EXPECT_NEAR(model.weight(0), 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(model.weight(1), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR(model.mean(0, 0), 1.0, 1e-6);
    EXPECT_NEAR(model.variance(0, 0), 1.0, 1e-5);
    EXPECT_NEAR(model.mean(1, 0), 10.0, 1e-6);
    EXPECT_NEAR(model.variance(1, 0), 0.01, 1e-6) << "a single vector's variance is floored";

    // Statistics gathered from nothing leave the model as it is.
    const auto estimated = model.write();
    statistics.reset();
    EXPECT_EQ(statistics.total(), 0.0f);
    statistics.apply(model);
    EXPECT_EQ(model.write(), estimated);
}

} // namespace
} // namespace qlx
