#pragma once
// Diagonal-covariance Gaussian mixtures for the statistical models: creation, evaluation with
// cached normalisers, splitting, and the sufficient-statistics accumulator with its
// maximum-likelihood update. Not synchronised: one writer at a time; evaluation only reads.

struct lrh_gmm {
    float* mean;      // count * dim, a row per component
    float* var;       // count * dim diagonal variances
    float* weight;    // count
    float* var_floor; // count * dim lower bounds applied by the update
    float* log_norm;  // count; -1e16 in element 0 marks the cache stale
    int count;
    int dim;
};

struct lrh_gmm_acc {
    float* sum_x;  // count * dim
    float* sum_xx; // count * dim
    float* sum_w;  // count occupancies
    float total;
    int count;
    int dim;
};

// Process-wide settings, initialised once.
extern float lrh_loglik_scale;   // factor on every mixture log-likelihood
extern float lrh_gmm_var_floor;  // global variance floor of the update

constexpr float lrh_stale_norm = -1e16f;

lrh_gmm* lrh_create_gmm(int n, int d);
lrh_gmm* lrh_copy_gmm(const lrh_gmm* gmm);
void lrh_delete_gmm(lrh_gmm* gmm);
lrh_gmm* lrh_gmm_from_pairs(const float* const* pairs, int d);
// One component spanning the inputs' dimensions; null when an input has several components.
lrh_gmm* lrh_gmm_concat(const lrh_gmm* const* gmms, int m);
void lrh_gmm_update_norm(lrh_gmm* gmm);
float lrh_gmm_component_logp(const lrh_gmm* gmm, const float* x, int k);
float lrh_gmm_component_prob(const lrh_gmm* gmm, const float* x, int k);
float lrh_gmm_logp(const lrh_gmm* gmm, const float* x);
float lrh_gmm_prob(const lrh_gmm* gmm, const float* x);
void lrh_gmm_split(lrh_gmm* gmm, int n_new, float eps);

lrh_gmm_acc* lrh_create_gmm_acc(const lrh_gmm* gmm);
void lrh_gmm_acc_clear(lrh_gmm_acc* acc);
void lrh_delete_gmm_acc(lrh_gmm_acc* acc);
void lrh_gmm_update(lrh_gmm* gmm, const lrh_gmm_acc* acc, int flag);
