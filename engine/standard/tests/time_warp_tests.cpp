#include "engine/standard/time_warp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

warp_vector values_of(std::initializer_list<float> values)
{
    warp_vector v(static_cast<Eigen::Index>(values.size()));
    Eigen::Index i = 0;
    for (float x : values)
        v[i++] = x;
    return v;
}

warp_vector sample_centres(int n)
{
    warp_vector p(n);
    for (int j = 0; j < n; ++j)
        p[j] = static_cast<float>(j) / static_cast<float>(n);
    return p;
}

TEST(TimeWarp, ChangeRateModelKeepsItsLowOrders)
{
    const warp_vector constant = warp_vector::Constant(6, 3.0f);
    const warp_problem flat(5, constant, 4, 0.0);
    EXPECT_NEAR(flat.coefficients[0], std::sqrt(6.0f) * std::log(3.0f), 1e-5f);
    EXPECT_NEAR(flat.coefficients.tail(3).cwiseAbs().maxCoeff(), 0.0f, 1e-5f);
    EXPECT_EQ(flat.span, 6.0f);
    const warp_vector between = flat.rate_at(values_of({0.0f, 0.37f, 1.2f}));
    EXPECT_NEAR((between.array() - 3.0f).abs().maxCoeff(), 0.0f, 1e-4f);

    const warp_vector varying = values_of({1.0f, 4.0f, 2.0f, 0.5f, 8.0f});
    const warp_vector reproduced = warp_problem(5, varying, 5, 0.0).rate_at(sample_centres(5));
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(reproduced[j], varying[j], 1e-4f * varying[j]) << j;
    EXPECT_EQ(warp_problem(5, varying, 0, 0.0).rate_at(sample_centres(5)), warp_vector::Ones(5));
}

TEST(TimeWarp, StretchSolverPositions)
{
    struct Case {
        const char* name;
        warp_vector rates;
        int segments;
        double span;
    };
    const Case cases[] = {
        {"already optimal", warp_vector::Constant(8, 2.0f), 8, 8.0},
        {"stretched unit", values_of({1.0f, 1.0f, 5.0f, 9.0f, 5.0f, 1.0f, 1.0f, 1.0f}), 12, 8.0},
        {"compressed unit", values_of({0.1f, 3.0f, 0.2f, 0.1f, 3.0f, 0.5f}), 5, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const warp_problem problem(c.segments, c.rates, static_cast<int>(c.rates.size()) / 2, c.span);
        const warp_vector p = solve_warp(problem);
        ASSERT_EQ(p.size(), c.segments + 1);
        EXPECT_EQ(p[0], 0.0f);
        EXPECT_NEAR(p[c.segments], problem.span, 1e-4f);
        for (int i = 1; i <= c.segments; ++i)
            EXPECT_GE(p[i], p[i - 1]);
    }
    // With L = K and a constant rate the even split is optimal: 0, 1, ..., K.
    const warp_problem even(8, warp_vector::Constant(8, 2.0f), 4, 8.0);
    warp_vector direction;
    EXPECT_NEAR(even.cost(warp_vector::Zero(8), direction), 0.0f, 1e-6f);
    EXPECT_NEAR(direction.cwiseAbs().maxCoeff(), 0.0f, 1e-6f);
    const warp_vector p = solve_warp(even);
    for (int i = 0; i <= 8; ++i)
        EXPECT_NEAR(p[i], static_cast<float>(i), 1e-5f);
}

TEST(TimeWarp, BoundaryCostGradientIsExact)
{
    const boundary_problem problem(values_of({0.0f, 3.0f, 0.5f, 0.0f, 2.0f}), 0.7);
    const warp_vector x = values_of({0.1f, -0.3f, 0.2f, 0.0f, 0.4f});
    warp_vector gradient;
    problem.cost(x, gradient);
    for (Eigen::Index i = 0; i < x.size(); ++i) {
        warp_vector up = x;
        warp_vector down = x;
        up[i] += 1e-2f;
        down[i] -= 1e-2f;
        warp_vector unused;
        const double numeric = (problem.cost(up, unused) - problem.cost(down, unused)) / 2e-2;
        EXPECT_NEAR(gradient[i], numeric, 2e-3) << i;
    }
}

TEST(TimeWarp, BoundarySolverPositions)
{
    const warp_vector quiet = boundary_problem(warp_vector::Constant(4, 0.00009f), 1.0).pull_weights;
    const warp_vector even = solve_boundary_warp(boundary_problem(quiet, 1.0));
    EXPECT_EQ(even, values_of({0.0f, 0.25f, 0.5f, 0.75f}));

    const warp_vector pulled = solve_boundary_warp(boundary_problem(values_of({0.0f, 0.0001f, 0.0f, 0.0f}), 1.0));
    ASSERT_EQ(pulled.size(), 5);
    EXPECT_EQ(pulled[0], 0.0f);
    EXPECT_NEAR(pulled[4], 1.0f, 1e-6f);

    // A heavy frame near the start is pulled toward the start of the span.
    const warp_vector strong = solve_boundary_warp(boundary_problem(values_of({0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f}), 0.1));
    EXPECT_LT(strong[2], 2.0f / 6.0f);
    for (Eigen::Index i = 1; i < strong.size(); ++i)
        EXPECT_GE(strong[i], strong[i - 1]);
}

} // namespace
} // namespace qlx
