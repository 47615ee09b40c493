#pragma once
// An owning handle to a diagonal-covariance Gaussian mixture of the signal library, as the voice
// transformers and statistical models use it. One writer at a time; evaluation after prepare()
// only reads.

#include "engine/signal/gmm.h"

#include <vector>

namespace qlx {

class gmm {
public:
    gmm();
    gmm(const gmm& other);
    gmm& operator=(const gmm& other);
    ~gmm();

    int component_count() const { return m_model->count; }
    int dimension() const { return m_model->dim; }
    void assign(const gmm& other);
    // K components of dimension D: weights 1/K, means 0, variances 1, variance floor 0.0001.
    void init_uniform(int components, int dimension);
    // Computes the per-component normalisers once.
    void prepare();
    // The components' posterior probabilities of x (at least D values), log-likelihoods scaled by s.
    std::vector<float> posteriors(const float* x, double scale) const;
    // Reads K, D, the weights, means and variances, each group only when it fits whole; returns
    // the position after what was read. A size the data cannot hold leaves this model unchanged.
    const float* read(const float* position, const float* end);
    std::vector<float> write() const;

private:
    lrh_gmm* m_model;
};

} // namespace qlx
