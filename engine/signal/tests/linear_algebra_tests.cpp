/*
 * Checks the Levinson recursion, correlation, LU solving, matrix products and polynomial roots
 * against answers that can be worked out by hand. The larger checks chain routines as a caller
 * would: correlation feeds Levinson, and column pivoting, permutation, decomposition and solving
 * run in that order on the same storage. Decomposition and solving overwrite their inputs, while
 * the routines that return arrays hand over memory that the test frees.
 */
#include "engine/signal/linear_algebra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

TEST(LinearAlgebra, LevinsonRecoversAnAr1Process)
{
    float* two = dsp_levinson(std::vector<float>{1.0f, 0.5f}.data(), 2);
    // The expected value is -0.5 / 1.000001 and not -0.5: the zero-lag term is raised slightly
    // before dividing, and the comparison is tight enough to tell the two apart.
    EXPECT_FLOAT_EQ(two[1], -0.4999995f);
    std::free(two);
    // x[t] = 0.8 x[t-1] + e[t]: the predictor is 1, -0.8, 0, 0.
    std::mt19937 rng(5);
    std::normal_distribution<float> e(0.0f, 1.0f);
    // An estimate from 20000 samples scatters by roughly 1 / sqrt(20000), about 0.007, which is
    // why the predictor is held only to 0.02.
    const int n = 20000;
    std::vector<float> x(n);
    for (int t = 1; t < n; ++t)
        x[t] = 0.8f * x[t - 1] + e(rng);
    float* r = dsp_xcorr(x.data(), x.data(), n, 4);
    float* a = dsp_levinson(r, 4);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_NEAR(a[1], -0.8f, 0.02f);
    EXPECT_NEAR(a[2], 0.0f, 0.02f);
    EXPECT_NEAR(a[3], 0.0f, 0.02f);
    std::free(r);
    std::free(a);
    // A single correlation value leaves no lag to predict from, so the result is null.
    EXPECT_EQ(dsp_levinson(x.data(), 1), nullptr);
}

TEST(LinearAlgebra, CorrelationBeyondTheSignalIsZero)
{
    const float a[] = {1, 2, 3};
    const float b[] = {1, 1, 1};
    float* r = dsp_xcorr(a, b, 3, 5);
    // The lag shifts the first argument: lag 1 sums a[1] and a[2] to 5, where shifting b would
    // give 3. The sums are not normalised.
    const float expected[] = {6, 5, 3, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r[i], expected[i]);
    std::free(r);
}

TEST(LinearAlgebra, LuSolvesTheTransposedSystem)
{
    float M[] = {4, 3, 6, 3};
    dsp_lu_decompose(M, 2);
    // Both factors share the matrix's storage. By rows, the lower factor is {4, 0; 6, -1.5} and
    // the upper one has an implied unit diagonal with 0.75 above it.
    const float factors[] = {4, 0.75f, 6, -1.5f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(M[i], factors[i]);
    // The system solved is 4x + 6y = 10 and 3x + 3y = 6 in terms of M's columns, giving 1 and 1 in
    // place of b.
    float b[] = {10, 6};
    dsp_lu_solve(M, b, 2);
    EXPECT_NEAR(b[0], 1.0f, 1e-6);
    EXPECT_NEAR(b[1], 1.0f, 1e-6);
    // With pre-pivoting: A has a zero on its diagonal. Solve A^T x = b for A x = b by storing A
    // transposed, pivoting its columns and undoing the exchanges on the solution.
    const float A[] = {0, 2, 1, 1, 1, 0, 3, 0, 1};
    const float x_true[] = {1, -2, 3};
    float At[9], rhs[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            At[c * 3 + r] = A[r * 3 + c];
            rhs[r] += A[r * 3 + c] * x_true[c];
        }
    float* T = At;
    // Pivoting A^T's columns reorders A's rows, i.e. the equations.
    int* perm = dsp_pivot_columns(T, 3);
    // The right-hand side must be reordered with the same permutation before solving. Only
    // equations move, so the unknowns come out in their original order.
    dsp_permute(rhs, perm, 3, 1);
    dsp_lu_decompose(T, 3);
    dsp_lu_solve(T, rhs, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(rhs[i], x_true[i], 1e-5) << i;
    std::free(perm);
    float I[] = {1, 0, 0, 1};
    // When no exchange is needed the permutation is still returned, as the identity.
    int* none = dsp_pivot_columns(I, 2);
    EXPECT_EQ(none[0], 0);
    EXPECT_EQ(none[1], 1);
    std::free(none);
}

TEST(LinearAlgebra, Products)
{
    const float L[] = {1, 2, 3, 4, 5, 6}; // 2 x 3
    const float R[] = {1, 0, 0, 1, 1, 1}; // 3 x 2
    float out[4] = {9, 9, 9, 9};
    // The right-hand factor is passed first, so this is L times R; its first entry is 1 + 3 = 4.
    // The nines in out show that results replace old contents and are not added to them.
    dsp_matmul(R, L, out, 2, 3, 2);
    const float expected[] = {4, 5, 10, 11};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], expected[i]);
    const float x[] = {1, -1};
    float t[3];
    dsp_matvec_transposed(L, x, t, 3, 2);
    EXPECT_EQ(t[0], -3.0f);
    EXPECT_EQ(t[2], -3.0f);
}

TEST(LinearAlgebra, PolynomialRoots)
{
    struct Case {
        std::vector<dsp_complex> c;
        std::vector<dsp_complex> roots;
    };
    const float h = static_cast<float>(std::sqrt(3.0) / 2);
    const std::vector<Case> cases = {
        {{{1, 0}, {0, 0}, {-1, 0}}, {{1, 0}, {-1, 0}}},
        {{{1, 0}, {0, 0}, {0, 0}, {-1, 0}}, {{1, 0}, {-0.5f, h}, {-0.5f, -h}}},
        {{{2, 0}, {-12, 0}, {22, 0}, {-12, 0}}, {{1, 0}, {2, 0}, {3, 0}}}, // 2 (z-1)(z-2)(z-3)
        {{{1, 0}, {0, -2}, {-1, 0}}, {{0, 1}, {0, 1}}},                     // (z - j)^2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c.size());
        dsp_complex* roots = dsp_poly_roots(c.c.data(), static_cast<int>(c.c.size()));
        // Roots come back in no promised order, so each expected root is compared with the nearest
        // one found.
        for (const dsp_complex& expected : c.roots) {
            float best = 1e9f;
            for (size_t k = 0; k < c.roots.size(); ++k)
                best = std::min(best, std::hypot(roots[k].re - expected.re, roots[k].im - expected.im));
            // The looser bound applies only to the double root at j. Near a repeated root, a
            // rounding error e in the polynomial shifts the root by about sqrt(e), so single
            // precision cannot reach 1e-4 reliably.
            EXPECT_LT(best, c.roots.size() == 2 && c.roots[0].im == 1 ? 2e-2f : 1e-4f);
        }
        std::free(roots);
    }
    const dsp_complex one[] = {{1, 0}};
    EXPECT_EQ(dsp_poly_roots(one, 1), nullptr);
    // Coefficients run from the highest power down: at z = 2 the running value goes 2, -8, 6, 0.
    const dsp_complex p = dsp_poly_eval(cases[2].c.data(), 4, {2, 0});
    EXPECT_NEAR(p.re, 0.0f, 1e-5);
}
