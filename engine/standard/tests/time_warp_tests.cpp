/*
 * Checks the cosine model of the rates, the two descent directions and the positions that both
 * solvers return. Small cases have answers that can be worked out by hand, and the others are held
 * to what a warp must satisfy: it starts at 0, ends at the span and never runs backwards. A
 * problem is built from rates or pulls, its cost is probed directly where the direction matters,
 * and the solver then turns it into positions.
 */
#include "engine/standard/time_warp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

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
    // Positions are j / n without a half-frame offset, because rate_at adds π·k / (2n) itself. For
    // n = 5 and j = 0 the cosine is therefore taken at 1/10 of its half period, the centre of the
    // first frame.
    warp_vector p(n);
    for (int j = 0; j < n; ++j)
        p[j] = static_cast<float>(j) / static_cast<float>(n);
    return p;
}

TEST(TimeWarp, ChangeRateModelKeepsItsLowOrders)
{
    const warp_vector constant = warp_vector::Constant(6, 3.0f);
    const warp_problem flat(5, constant, 4, 0.0);
    // Order 0 of a constant 3 is sqrt(2/6) · sqrt(1/2) · 6 · ln 3 = sqrt(6) · ln 3, about 2.69.
    // The higher orders cancel over the frames.
    EXPECT_NEAR(flat.coefficients[0], std::sqrt(6.0f) * std::log(3.0f), 1e-5f);
    EXPECT_NEAR(flat.coefficients.tail(3).cwiseAbs().maxCoeff(), 0.0f, 1e-5f);
    EXPECT_EQ(flat.span, 6.0f);
    const warp_vector between = flat.rate_at(values_of({0.0f, 0.37f, 1.2f}));
    EXPECT_NEAR((between.array() - 3.0f).abs().maxCoeff(), 0.0f, 1e-4f);

    const warp_vector varying = values_of({1.0f, 4.0f, 2.0f, 0.5f, 8.0f});
    // As many orders as frames make the cosine transform invertible, so the rates come back. With
    // no orders the sum is empty and exp(0) gives exactly 1.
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
        // The end is compared with the problem's own span, because the last case passes 0.0 and
        // then gets its 6 frames as the span.
        EXPECT_NEAR(p[c.segments], problem.span, 1e-4f);
        for (int i = 1; i <= c.segments; ++i)
            EXPECT_GE(p[i], p[i - 1]);
    }
    // With L = K and a constant rate the even split is optimal: 0, 1, ..., K.
    const warp_problem even(8, warp_vector::Constant(8, 2.0f), 4, 8.0);
    warp_vector direction;
    // Equal log-weights give each segment 8 · 1/8 = 1 frame, whose log is 0. That cancels the main
    // term, and equal neighbours cancel the smoothness term, so cost and direction both vanish.
    EXPECT_NEAR(even.cost(warp_vector::Zero(8), direction), 0.0f, 1e-6f);
    EXPECT_NEAR(direction.cwiseAbs().maxCoeff(), 0.0f, 1e-6f);
    const warp_vector p = solve_warp(even);
    for (int i = 0; i <= 8; ++i)
        EXPECT_NEAR(p[i], static_cast<float>(i), 1e-5f);
}

// The stretch direction is not the gradient of its cost, so it is pinned against the direction's
// own formulas written out in double with explicit K × K matrices: A·R + diag(R')·C·(ℓ²·a) plus
// the smoothness part.
TEST(TimeWarp, StretchDirectionWorkedCase)
{
    const warp_vector rates = values_of({1.0f, 4.0f, 2.0f, 0.5f, 8.0f, 3.0f});
    warp_problem problem(4, rates, 3, 6.0);
    problem.smoothness = 0.5;
    const warp_vector x = values_of({0.3f, -0.2f, 0.1f, 0.4f});
    constexpr int k = 4;
    const double length = 6.0;
    const double n = 6.0;
    const auto rate = [&](double p) {
        double s = 0.0;
        for (int c = 0; c < problem.coefficients.size(); ++c)
            s += problem.coefficients[c] * problem.weights[c] * std::cos(std::numbers::pi * c * p + std::numbers::pi * c / (2.0 * n));
        return std::exp(std::sqrt(2.0 / n) * s);
    };
    double sum = 0.0;
    for (int i = 0; i < k; ++i)
        sum += std::exp(static_cast<double>(x[i]));
    double u[k], cumulative[k], ell[k], a[k], y[k], r[k], slope[k];
    for (int i = 0; i < k; ++i) {
        u[i] = std::exp(static_cast<double>(x[i])) / sum;
        cumulative[i] = u[i] + (i > 0 ? cumulative[i - 1] : 0.0);
        // This is the log of the segment's length in frames, log(6 · u[i]), because u[i] is
        // exp(x[i]) / sum.
        ell[i] = x[i] + std::log(length / sum);
        a[i] = std::sqrt(1.0 + length * length * u[i] * u[i]);
        y[i] = length * length * u[i] / a[i];
        r[i] = rate(cumulative[i]);
        // The probe distance of 0.001 and the limits of ±5 belong to the definition of the
        // direction. An exact derivative here would give other numbers than the solver's.
        slope[i] = std::clamp(1000.0 * (rate(cumulative[i] + 0.001) - r[i]), -5.0, 5.0);
    }
    const auto jacobian = [&](int row, int column) { return (row == column ? u[row] : 0.0) - u[row] * u[column]; };
    double expected[k];
    for (int row = 0; row < k; ++row) {
        expected[row] = 0.0;
        // Ends have one neighbour and inner segments two, which gives x[0] - x[1] at the start and
        // 2·x[i] - x[i-1] - x[i+1] inside.
        for (int neighbour : {row - 1, row + 1})
            if (neighbour >= 0 && neighbour < k)
                expected[row] += 2.0 * problem.smoothness * (x[row] - x[neighbour]);
        for (int column = 0; column < k; ++column) {
            const double delta = row == column ? 1.0 : 0.0;
            const double a_rc = 2.0 * a[row] * ell[row] * (delta - u[column]) + y[row] * jacobian(row, column) * ell[column] * ell[column];
            double c_rc = 0.0;
            // A running sum depends on its own share and those before it, so row `row` of C adds
            // the Jacobian rows 0 to `row`.
            for (int above = 0; above <= row; ++above)
                c_rc += jacobian(above, column);
            expected[row] += a_rc * r[column] + slope[row] * c_rc * ell[column] * ell[column] * a[column];
        }
    }
    warp_vector direction;
    problem.cost(x, direction);
    ASSERT_EQ(direction.size(), k);
    for (int i = 0; i < k; ++i)
        EXPECT_NEAR(direction[i], expected[i], 1e-3 * (1.0 + std::abs(expected[i]))) << i;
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
        // The cost is a float, so a step this wide keeps its rounding small in the quotient. The
        // running sums here are about 0.20, 0.33, 0.55, 0.73 and 1, far enough from 0.5, where the
        // pull's slope jumps, for central differences to hold.
        up[i] += 1e-2f;
        down[i] -= 1e-2f;
        warp_vector unused;
        const double numeric = (problem.cost(up, unused) - problem.cost(down, unused)) / 2e-2;
        EXPECT_NEAR(gradient[i], numeric, 2e-3) << i;
    }
}

TEST(TimeWarp, BoundarySolverPositions)
{
    // Pulls below 0.0001 skip the descent and give one position per pull, without the closing 1. A
    // largest pull of exactly 0.0001f does descend and returns one position more, 5 for 4 pulls.
    const warp_vector quiet = boundary_problem(warp_vector::Constant(4, 0.00009f), 1.0).pull_weights;
    const warp_vector even = solve_boundary_warp(boundary_problem(quiet, 1.0));
    EXPECT_EQ(even, values_of({0.0f, 0.25f, 0.5f, 0.75f}));

    const warp_vector pulled = solve_boundary_warp(boundary_problem(values_of({0.0f, 0.0001f, 0.0f, 0.0f}), 1.0));
    ASSERT_EQ(pulled.size(), 5);
    EXPECT_EQ(pulled[0], 0.0f);
    EXPECT_NEAR(pulled[4], 1.0f, 1e-6f);

    // A heavy frame near the start is pulled toward the start of the span.
    const warp_vector strong = solve_boundary_warp(boundary_problem(values_of({0.0f, 5.0f, 0.0f, 0.0f, 0.0f, 0.0f}), 0.1));
    // Pull 1 acts on the second running sum, which the leading zero moves to index 2. An even
    // split would put it at 2/6.
    EXPECT_LT(strong[2], 2.0f / 6.0f);
    for (Eigen::Index i = 1; i < strong.size(); ++i)
        EXPECT_GE(strong[i], strong[i - 1]);

    // Pulls of a hundred, as between two unlike spectra of a short join, drive the descent's
    // steps far: the positions still run from 0 to 1, every one a number.
    const warp_vector heavy = solve_boundary_warp(boundary_problem(
        values_of({122.25f, 112.285f, 105.375f, 105.375f, 105.375f, 105.375f, 105.375f, 105.375f, 105.375f, 105.375f}), 0.25));
    ASSERT_EQ(heavy.size(), 11);
    EXPECT_EQ(heavy[0], 0.0f);
    EXPECT_NEAR(heavy[10], 1.0f, 1e-5f);
    for (Eigen::Index i = 1; i < heavy.size(); ++i)
        EXPECT_GE(heavy[i], heavy[i - 1]) << i;
}

} // namespace
} // namespace qlx
