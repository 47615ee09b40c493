#include "engine/standard/types/gmm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

TEST(Gmm, WritesAndReadsBackAndGivesPosteriors)
{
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
    b.init_uniform(1, 1);
    EXPECT_EQ(a.component_count(), 2);
    EXPECT_EQ(a.dimension(), 3);
    b.assign(a);
    EXPECT_EQ(b.write(), a.write());
}

} // namespace
} // namespace qlx
