#pragma once
// An owning handle to a diagonal-covariance Gaussian mixture of the signal library, as the voice
// transformers and statistical models use it. One writer at a time; evaluation after prepare()
// only reads.

#include "engine/signal/gmm.h"

#include <vector>

namespace qlx {

class gmm_accumulator;

class gmm {
public:
    gmm();
    gmm(const gmm& other);
    gmm& operator=(const gmm& other);
    ~gmm();

    int component_count() const { return m_model->count; }
    int dimension() const { return m_model->dim; }
    float weight(int k) const { return m_model->weight[k]; }
    float mean(int k, int i) const { return m_model->mean[k * m_model->dim + i]; }
    float variance(int k, int i) const { return m_model->var[k * m_model->dim + i]; }
    float floor(int k, int i) const { return m_model->var_floor[k * m_model->dim + i]; }
    void assign(const gmm& other);
    // K components of dimension D: weights 1/K, means 0, variances 1, variance floor 0.0001.
    void init_uniform(int components, int dimension);
    // The source's components over its dimensions first .. first + m - 1 alone: weights, means
    // and variances copied, floors 0.0001. std::invalid_argument for a range outside the source.
    void marginal(const gmm& source, int first, int m);
    // Computes the per-component normalisers once.
    void prepare();
    // The components' posterior probabilities of x (at least D values), log-likelihoods scaled by s.
    std::vector<float> posteriors(const float* x, double scale) const;
    // Adds x (at least D values), weighed by the components' posteriors, to the statistics;
    // returns the largest weighted component log-likelihood. After prepare().
    float accumulate(gmm_accumulator& statistics, const float* x) const;
    // Reads K, D, the weights, means and variances, each group only when it fits whole; returns
    // the position after what was read. A size the data cannot hold leaves this model unchanged.
    const float* read(const float* position, const float* end);
    std::vector<float> write() const;

private:
    friend class gmm_accumulator;
    // ln(weight) + scale * log-likelihood of x for every component, and the largest of them
    // (at least -1e8).
    std::vector<float> weighted_scores(const float* x, double scale, float& largest) const;

    lrh_gmm* m_model;
};

// Re-estimation statistics of a mixture: posterior-weighted sums of vectors, of their squares and
// of the posteriors, and the number of vectors accumulated.
class gmm_accumulator {
public:
    // Empty statistics of the model's size.
    explicit gmm_accumulator(const gmm& model);
    ~gmm_accumulator();
    gmm_accumulator(const gmm_accumulator&) = delete;
    gmm_accumulator& operator=(const gmm_accumulator&) = delete;

    int component_count() const { return m_statistics->count; }
    int dimension() const { return m_statistics->dim; }
    float total() const { return m_statistics->total; }
    float sum(int k, int i) const { return m_statistics->sum_x[k * m_statistics->dim + i]; }
    float square_sum(int k, int i) const { return m_statistics->sum_xx[k * m_statistics->dim + i]; }
    float weight_sum(int k) const { return m_statistics->sum_w[k]; }
    void reset();
    // Re-estimates the model's weights, means and variances (floored) from the statistics;
    // components that gathered almost nothing keep theirs.
    void apply(gmm& model) const;

private:
    friend class gmm;
    lrh_gmm_acc* m_statistics;
};

} // namespace qlx
