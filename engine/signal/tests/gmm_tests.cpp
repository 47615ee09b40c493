/*
 * Checks Gaussian mixtures with one variance per dimension against values worked out by hand:
 * likelihoods, splitting, re-estimation from accumulated statistics, and building or copying.
 * Means and variances lie flat, one component's dimensions after another's. The normaliser is
 * cached in log_norm, so once variances are set, lrh_gmm_update_norm has to run before a
 * likelihood is asked for.
 */
#include "engine/signal/gmm.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Gmm, SingleAndEmptyMixturesAndTheCachedNormaliser)
{
    lrh_gmm* g = lrh_create_gmm(1, 2);
    g->var[0] = 1.0f;
    g->var[1] = 4.0f;
    g->mean[1] = 1.0f;
    EXPECT_EQ(g->log_norm[0], lrh_stale_norm);
    lrh_gmm_update_norm(g);
    const float x[] = {1.0f, 3.0f};
    // Both dimensions lie one standard deviation from their mean: (1 - 0)^2 / 1 = 1 and (3 - 1)^2
    // / 4 = 1. The variances 1 and 4 give the normaliser terms 2 pi and 8 pi.
    const double expected = -0.5 * (std::log(2 * M_PI) + std::log(8 * M_PI)) - 0.5 * (1.0 + 1.0);
    EXPECT_NEAR(lrh_gmm_logp(g, x), expected, 1e-5); // exact: no fast exponential and logarithm
    // This global multiplies every log-likelihood here, the floor of an empty mixture included, so
    // it must be back at 1 before another test in the process runs.
    lrh_loglik_scale = 2.0f;
    EXPECT_NEAR(lrh_gmm_logp(g, x), 2 * expected, 1e-5);
    lrh_gmm* empty = lrh_create_gmm(0, 2);
    EXPECT_FLOAT_EQ(lrh_gmm_logp(empty, x), static_cast<float>(-88.02969360351562 * 2));
    lrh_loglik_scale = 1.0f;
    lrh_delete_gmm(empty);
    lrh_delete_gmm(g);
}

TEST(Gmm, MixtureSumUsesWeightsAndFloorsTheLogarithm)
{
    lrh_gmm* g = lrh_create_gmm(2, 1);
    g->var[0] = g->var[1] = 1.0f;
    g->mean[1] = 2.0f;
    lrh_gmm_update_norm(g);
    const float x[] = {1.0f};
    const double each = std::exp(-0.5 * std::log(2 * M_PI) - 0.5);
    EXPECT_NEAR(lrh_gmm_logp(g, x), std::log(each), 1e-3);
    EXPECT_NEAR(lrh_gmm_prob(g, x), each, 1e-4);
    // The exponent is about -5e11, so the exponential underflows to zero; without a floor its
    // logarithm would be minus infinity.
    const float far[] = {1e6f};
    EXPECT_GE(lrh_gmm_logp(g, far), -1e15f);
    lrh_delete_gmm(g);
}

TEST(Gmm, SplittingHalvesTheHeaviestComponent)
{
    lrh_gmm* g = lrh_create_gmm(1, 2);
    g->var[0] = 4.0f;
    g->var[1] = 9.0f;
    g->var_floor[1] = 0.5f;
    lrh_gmm_update_norm(g);
    lrh_gmm_split(g, 2, 0.2f);
    ASSERT_EQ(g->count, 2);
    EXPECT_FLOAT_EQ(g->weight[0], 0.5f);
    EXPECT_FLOAT_EQ(g->weight[1], 0.5f);
    // The halves end up 0.4 standard deviations apart, twice the 0.2 passed in: 0.8 for variance 4
    // and 1.2 for variance 9. With two dimensions, component 1 starts at index 2.
    EXPECT_NEAR(g->mean[2] - g->mean[0], 0.4f * 2.0f, 1e-6);
    EXPECT_NEAR(g->mean[3] - g->mean[1], 0.4f * 3.0f, 1e-6);
    EXPECT_EQ(g->var[2], 4.0f);
    EXPECT_EQ(g->var_floor[3], 0.5f);
    EXPECT_EQ(g->log_norm[0], lrh_stale_norm);
    lrh_gmm_split(g, 1, 0.2f); // no shrinking
    EXPECT_EQ(g->count, 2);
    lrh_delete_gmm(g);
}

TEST(Gmm, UpdateFloorsVariancesAndSkipsEmptyComponents)
{
    lrh_gmm* g = lrh_create_gmm(2, 1);
    g->var_floor[1] = 0.05f;
    lrh_gmm_acc* acc = lrh_create_gmm_acc(g);
    acc->total = 5e-8f;
    lrh_gmm_update(g, acc, 0);
    EXPECT_EQ(g->weight[0], 0.5f); // total below 1e-7: unchanged

    // Component 0: three frames at 1, 1.03, 0.97 (variance 0.0006 -> 0.01).
    acc->total = 3.0f;
    acc->sum_w[0] = 3.0f;
    acc->sum_x[0] = 3.0f;
    acc->sum_xx[0] = 1.0f + 1.03f * 1.03f + 0.97f * 0.97f;
    lrh_gmm_update(g, acc, 0);
    EXPECT_FLOAT_EQ(g->weight[0], 1.0f);
    EXPECT_NEAR(g->mean[0], 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(g->var[0], 0.01f);
    EXPECT_EQ(g->weight[1], 0.5f); // zero occupancy keeps its weight
    // Mean 2 and variance 4.001 - 2^2 = 0.001, which is below the 0.01 that component 0 was raised
    // to as well as below this component's 0.05.
    acc->sum_w[1] = 1.0f;
    acc->sum_x[1] = 2.0f;
    acc->sum_xx[1] = 4.001f;
    lrh_gmm_update(g, acc, 0);
    EXPECT_FLOAT_EQ(g->var[1], 0.05f); // its own floor is the larger
    lrh_gmm_acc_clear(acc);
    EXPECT_EQ(acc->total, 0.0f);
    lrh_delete_gmm_acc(acc);
    lrh_delete_gmm(g);
}

TEST(Gmm, PairsConcatAndCopy)
{
    const float a[] = {1.0f, 2.0f}, b[] = {3.0f, 4.0f};
    // A pair is {mean, variance} and becomes one dimension of a single component.
    const float* pairs[] = {a, b};
    lrh_gmm* p = lrh_gmm_from_pairs(pairs, 2);
    EXPECT_EQ(p->mean[1], 3.0f);
    EXPECT_EQ(p->var[1], 4.0f);
    lrh_gmm* two = lrh_create_gmm(2, 1);
    const lrh_gmm* parts[] = {p, p};
    lrh_gmm* joined = lrh_gmm_concat(parts, 2);
    EXPECT_EQ(joined->dim, 4);
    EXPECT_EQ(joined->mean[3], 3.0f);
    // Concatenation joins dimensions, so the parts must agree in their number of components; here
    // p has one and two has two.
    const lrh_gmm* bad[] = {p, two};
    EXPECT_EQ(lrh_gmm_concat(bad, 2), nullptr);
    lrh_gmm* none = lrh_gmm_concat(nullptr, 0);
    EXPECT_EQ(none->count, 1);
    EXPECT_EQ(none->dim, 0);
    lrh_gmm_update_norm(p);
    lrh_gmm* copy = lrh_copy_gmm(p);
    // The copy takes the variances but not the normaliser just computed for p, so it needs its own
    // lrh_gmm_update_norm.
    EXPECT_EQ(copy->log_norm[0], lrh_stale_norm);
    EXPECT_EQ(copy->var[1], 4.0f);
    for (lrh_gmm* g : {p, two, joined, none, copy})
        lrh_delete_gmm(g);
}
