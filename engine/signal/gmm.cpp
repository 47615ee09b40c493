/*
 * Builds and evaluates diagonal-covariance Gaussian mixtures and re-estimates them from
 * accumulated sums. Evaluation reads per-component normalisers cached in log_norm, so
 * lrh_gmm_update_norm must run after creating, copying or splitting a mixture and before any
 * likelihood is taken. Matrices hold one row of dim values per component, which lets a split
 * append rows without moving the old ones. For training, an accumulator shaped like the mixture
 * collects the sums that lrh_gmm_update turns into weights, means and floored variances.
 */
#include "engine/signal/gmm.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

float lrh_loglik_scale = 1.0f;
float lrh_gmm_var_floor = 0.01f;

namespace {
float* grown(float* a, int n)
{
    // At least one element is requested, because realloc with a size of zero may free the block.
    return static_cast<float*>(std::realloc(a, sizeof(float) * static_cast<size_t>(n > 1 ? n : 1)));
}

constexpr double k_log_zero = -88.02969360351562; // the fast logarithm of zero
} // namespace

// Negative sizes become zero. Weights start equal, but variances start at zero and must be filled
// in before evaluation, which divides by them. The caller releases the result with lrh_delete_gmm.
lrh_gmm* lrh_create_gmm(int n, int d)
{
    auto* g = static_cast<lrh_gmm*>(sgm_malloc(sizeof(lrh_gmm)));
    g->count = std::max(n, 0);
    g->dim = std::max(d, 0);
    g->mean = sgm_zeroed_floats(g->count * g->dim);
    g->var = sgm_zeroed_floats(g->count * g->dim);
    g->var_floor = sgm_zeroed_floats(g->count * g->dim);
    g->weight = sgm_zeroed_floats(g->count);
    g->log_norm = sgm_zeroed_floats(g->count);
    for (int k = 0; k < g->count; ++k) {
        g->weight[k] = 1.0f / static_cast<float>(g->count);
        g->log_norm[k] = lrh_stale_norm;
    }
    return g;
}

// The normalisers are not copied: the copy keeps the stale marks set at creation and needs its own
// lrh_gmm_update_norm.
lrh_gmm* lrh_copy_gmm(const lrh_gmm* gmm)
{
    lrh_gmm* g = lrh_create_gmm(gmm->count, gmm->dim);
    const int size = gmm->count * gmm->dim;
    std::memcpy(g->mean, gmm->mean, sizeof(float) * static_cast<size_t>(size));
    std::memcpy(g->var, gmm->var, sizeof(float) * static_cast<size_t>(size));
    std::memcpy(g->var_floor, gmm->var_floor, sizeof(float) * static_cast<size_t>(size));
    std::memcpy(g->weight, gmm->weight, sizeof(float) * static_cast<size_t>(gmm->count));
    return g;
}

void lrh_delete_gmm(lrh_gmm* gmm)
{
    if (gmm == nullptr)
        return;
    for (float* p : {gmm->mean, gmm->var, gmm->weight, gmm->var_floor, gmm->log_norm})
        std::free(p);
    std::free(gmm);
}

// Each pair holds a mean, then a variance, stored as given with no square taken. The variance
// floors stay zero, so only the global floor binds in a later update.
lrh_gmm* lrh_gmm_from_pairs(const float* const* pairs, int d)
{
    lrh_gmm* g = lrh_create_gmm(1, d);
    for (int i = 0; i < d; ++i) {
        g->mean[i] = pairs[i][0];
        g->var[i] = pairs[i][1];
    }
    return g;
}

lrh_gmm* lrh_gmm_concat(const lrh_gmm* const* gmms, int m)
{
    if (m <= 0)
        return lrh_create_gmm(1, 0);
    int dim = 0;
    // All inputs are checked before anything is allocated, so the null return leaves nothing to
    // free.
    for (int i = 0; i < m; ++i) {
        if (gmms[i]->count != 1)
            return nullptr;
        dim += gmms[i]->dim;
    }
    lrh_gmm* g = lrh_create_gmm(1, dim);
    // Inputs are laid end to end: dimensions 3 and 2 land at offsets 0 and 3 of a 5-dimensional
    // component, whose weight is 1 from creation.
    int offset = 0;
    for (int i = 0; i < m; ++i) {
        const size_t bytes = sizeof(float) * static_cast<size_t>(gmms[i]->dim);
        std::memcpy(g->mean + offset, gmms[i]->mean, bytes);
        std::memcpy(g->var + offset, gmms[i]->var, bytes);
        std::memcpy(g->var_floor + offset, gmms[i]->var_floor, bytes);
        offset += gmms[i]->dim;
    }
    return g;
}

void lrh_gmm_update_norm(lrh_gmm* gmm)
{
    // Only element 0 is tested; when it is stale, every component is recomputed.
    if (gmm->count <= 0 || gmm->log_norm[0] != lrh_stale_norm)
        return;
    // The cached value is the negated sum of log(2 pi var), without the factor one half, which
    // lrh_gmm_component_logp applies to it and the distance together.
    for (int k = 0; k < gmm->count; ++k) {
        float sum = 0.0f;
        for (int d = 0; d < gmm->dim; ++d)
            sum = static_cast<float>(sum - std::log(2.0 * M_PI * gmm->var[k * gmm->dim + d]));
        gmm->log_norm[k] = sum;
    }
}

// Neither the component's weight nor lrh_loglik_scale enters here. With one dimension, mean 0,
// variance 4 and x = 2, the normaliser is -3.224 and the distance 1, giving -2.112.
float lrh_gmm_component_logp(const lrh_gmm* gmm, const float* x, int k)
{
    const float* mean = gmm->mean + k * gmm->dim;
    const float* var = gmm->var + k * gmm->dim;
    float distance = 0.0f;
    for (int d = 0; d < gmm->dim; ++d) {
        const float diff = x[d] - mean[d];
        distance += diff * diff / var[d];
    }
    return 0.5f * (gmm->log_norm[k] - distance);
}

float lrh_gmm_component_prob(const lrh_gmm* gmm, const float* x, int k)
{
    return dsp_fast_exp(lrh_gmm_component_logp(gmm, x, k));
}

float lrh_gmm_logp(const lrh_gmm* gmm, const float* x)
{
    // A single component skips the exponential and logarithm, so a distant x keeps its exact log
    // density instead of underflowing. Its weight is not applied.
    if (gmm->count == 1)
        return lrh_gmm_component_logp(gmm, x, 0) * lrh_loglik_scale;
    if (gmm->count <= 0)
        return static_cast<float>(k_log_zero) * lrh_loglik_scale;
    // Components are mixed as weighted densities, and the scale multiplies the logarithm only
    // after mixing.
    double sum = 0.0;
    for (int k = 0; k < gmm->count; ++k)
        sum += static_cast<double>(gmm->weight[k]) * lrh_gmm_component_prob(gmm, x, k);
    return std::max(dsp_fast_log(static_cast<float>(sum)), -1e15f) * lrh_loglik_scale;
}

// Exponentiates the scaled logarithm, so a scale other than 1 yields a power of the mixture
// density.
float lrh_gmm_prob(const lrh_gmm* gmm, const float* x)
{
    return dsp_fast_exp(lrh_gmm_logp(gmm, x));
}

void lrh_gmm_split(lrh_gmm* gmm, int n_new, float eps)
{
    if (n_new <= gmm->count)
        return;
    const int d = gmm->dim;
    gmm->mean = grown(gmm->mean, n_new * d);
    gmm->var = grown(gmm->var, n_new * d);
    gmm->var_floor = grown(gmm->var_floor, n_new * d);
    gmm->weight = grown(gmm->weight, n_new);
    gmm->log_norm = grown(gmm->log_norm, n_new);
    // Each new component can itself be split later in the loop. Growing weights 0.5, 0.3, 0.2 to
    // five gives 0.25, 0.3, 0.2, 0.25 and then 0.25, 0.15, 0.2, 0.25, 0.15; the total is
    // unchanged.
    for (int i = gmm->count; i < n_new; ++i) {
        // The heaviest component (the first on ties) gives half its weight to the new one.
        int h = 0;
        float heaviest = 0.0f;
        for (int k = 0; k < i; ++k) {
            if (gmm->weight[k] > heaviest) {
                heaviest = gmm->weight[k];
                h = k;
            }
        }
        gmm->weight[h] /= 2.0f;
        gmm->weight[i] = gmm->weight[h];
        gmm->log_norm[i] = lrh_stale_norm;
        for (int j = 0; j < d; ++j) {
            // The halves move apart by eps standard deviations each way: mean 1, variance 4 and
            // eps 0.2 give 1.4 and 0.6. The new mean must be written first, while the old one is
            // still unshifted.
            const float s = std::sqrt(gmm->var[h * d + j]);
            gmm->mean[i * d + j] = gmm->mean[h * d + j] + eps * s;
            gmm->mean[h * d + j] -= eps * s;
            gmm->var[i * d + j] = gmm->var[h * d + j];
            gmm->var_floor[i * d + j] = gmm->var_floor[h * d + j];
        }
        gmm->count = i + 1;
    }
    // The refresh looks only at element 0, so it is marked here to get the appended components
    // normalised.
    gmm->log_norm[0] = lrh_stale_norm;
}

lrh_gmm_acc* lrh_create_gmm_acc(const lrh_gmm* gmm)
{
    auto* a = static_cast<lrh_gmm_acc*>(sgm_malloc(sizeof(lrh_gmm_acc)));
    a->count = gmm->count;
    a->dim = gmm->dim;
    a->sum_x = sgm_zeroed_floats(a->count * a->dim);
    a->sum_xx = sgm_zeroed_floats(a->count * a->dim);
    a->sum_w = sgm_zeroed_floats(a->count);
    a->total = 0.0f;
    return a;
}

// Keeps the arrays and their shape, so one accumulator can serve successive passes.
void lrh_gmm_acc_clear(lrh_gmm_acc* acc)
{
    std::fill(acc->sum_x, acc->sum_x + acc->count * acc->dim, 0.0f);
    std::fill(acc->sum_xx, acc->sum_xx + acc->count * acc->dim, 0.0f);
    std::fill(acc->sum_w, acc->sum_w + acc->count, 0.0f);
    acc->total = 0.0f;
}

void lrh_delete_gmm_acc(lrh_gmm_acc* acc)
{
    if (acc == nullptr)
        return;
    std::free(acc->sum_x);
    std::free(acc->sum_xx);
    std::free(acc->sum_w);
    std::free(acc);
}

// The last parameter is ignored. With almost no total occupancy the mixture is left untouched,
// which also avoids dividing by zero.
void lrh_gmm_update(lrh_gmm* gmm, const lrh_gmm_acc* acc, int)
{
    if (acc->total < 1e-7f)
        return;
    // Shapes may differ: only the common part is updated, and each side is indexed with its own
    // row length.
    const int components = std::min(gmm->count, acc->count);
    const int dims = std::min(gmm->dim, acc->dim);
    for (int k = 0; k < components; ++k) {
        const float w = acc->sum_w[k];
        if (w < 1e-7f)
            continue; // too little occupancy: the component keeps its parameters
        gmm->weight[k] = w / acc->total;
        for (int d = 0; d < dims; ++d) {
            const float mean = acc->sum_x[k * acc->dim + d] / w;
            // Variance is the mean square less the squared mean: occupancy 4 with sums 8 and 20
            // gives mean 2 and variance 1. Rounding can push it to zero or below, so the larger of
            // the global and the component's own floor limits it; 0.001 with floors 0.01 and 0.05
            // becomes 0.05.
            const float v = acc->sum_xx[k * acc->dim + d] / w - mean * mean;
            const float floored = std::max(v, lrh_gmm_var_floor);
            gmm->mean[k * gmm->dim + d] = mean;
            gmm->var[k * gmm->dim + d] = std::max(floored, gmm->var_floor[k * gmm->dim + d]);
        }
        gmm->log_norm[k] = lrh_stale_norm;
    }
}
