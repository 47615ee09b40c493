#pragma once
// The sampling interfaces of the output distributions: one that fills a whole output vector,
// one that draws a single class, and one that draws a class per output group; plus the
// choice of a class from probabilities. A distribution serves one caller at a time.

#include "engine/inference/backend.h"
#include "engine/models/blocks/distributions/lehmer_generator.h"

#include <memory>
#include <vector>

namespace qlslab {

class stochastic_multi_base {
public:
    virtual ~stochastic_multi_base() = default;
    // One drawn value per output element from the distribution parameters in input.
    virtual void sample(hnni::vector* output, const hnni::vector* input) = 0;
};

class stochastic_discrete_one {
public:
    virtual ~stochastic_discrete_one() = default;
    virtual int class_count() const = 0;
    virtual void compute_logits(hnni::vector* output, const hnni::vector* input) = 0;
    // Bias, then the factor, then softmax (truncated when the ratio is positive) and one draw.
    int sample(const hnni::vector* input, float logit_factor);
    void seed(unsigned int s) { m_generator.seed(s); }

    std::unique_ptr<hnni::vector> m_logits;
    std::unique_ptr<hnni::vector> m_bias;
    lehmer_generator m_generator;
    float m_truncation_ratio = 0.0f;
};

class stochastic_discrete_multi : public stochastic_multi_base {
public:
    // Taken by reference so that a draw allocates nothing.
    virtual void compute_logits(const std::vector<hnni::vector*>& outputs, const hnni::vector* input) = 0;
    virtual int class_count() const = 0;
    // One class per group, the groups being the output's elements.
    void sample(hnni::vector* output, const hnni::vector* input) override;
    void seed(unsigned int s) { m_generator.seed(s); }

    std::vector<float> m_truncation_ratios;
    std::vector<float> m_logit_factors;
    std::vector<std::unique_ptr<hnni::vector>> m_logits_storage;
    std::vector<std::unique_ptr<hnni::vector>> m_biases;
    std::vector<hnni::vector*> m_logits;
    lehmer_generator m_generator;
};

// The first class at which the running threshold t − p[0] − … − p[j] drops below 0; the last
// class when none does.
int choose_class(const hnni::vector& probabilities, float t);

// Turns logits into probabilities in place and draws a class: truncated softmax scaled by the
// kept sum when ratio > 0, else plain softmax with the inner threshold.
int draw_class(hnni::vector& logits, float ratio, lehmer_generator& generator);

} // namespace qlslab
