/*
 * Draws class indices from logits. Both sample methods have the derived class compute logits,
 * adjust them by bias and factor, and pass them to draw_class, which normalises them in place and
 * lets choose_class walk the probabilities. The logit vectors are kept between calls and
 * overwritten by each draw.
 */
#include "engine/models/blocks/distributions/sampling.h"

#include "engine/inference/sequence_fitting.h"

namespace qlslab {

int choose_class(const hnni::vector& probabilities, float t)
{
    const int n = probabilities.size();
    for (int j = 0; j < n; ++j) {
        // For probabilities 0.2, 0.5, 0.3 and t = 0.6, the remainder goes to 0.4 and then -0.1, so
        // class 1 is returned.
        t -= probabilities.get(j);
        if (t < 0.0f)
            return j;
    }
    // Reached when rounding leaves t at or above 0 after the last class; an empty vector gives -1.
    return n - 1;
}

int draw_class(hnni::vector& logits, float ratio, lehmer_generator& generator)
{
    float t = 0.0f;
    if (ratio > 0.0f) {
        const float kept = logits.softmax_pruned(logits, ratio);
        // The threshold is scaled to the mass that survived pruning, since the probabilities need
        // not sum to 1.
        t = kept * generator.canonical();
    } else {
        logits.softmax(logits);
        t = generator.inner_threshold();
    }
    return choose_class(logits, t);
}

int stochastic_discrete_one::sample(const hnni::vector* input, float logit_factor)
{
    if (!m_logits)
        m_logits = input->backend()->new_vector(class_count(), false, false);
    compute_logits(m_logits.get(), input);
    if (m_bias)
        m_bias->add_to(*m_logits);
    if (logit_factor != 1.0f)
        m_logits->scale(*m_logits, logit_factor);
    return draw_class(*m_logits, m_truncation_ratio, m_generator);
}

void stochastic_discrete_multi::sample(hnni::vector* output, const hnni::vector* input)
{
    const std::size_t groups = static_cast<std::size_t>(output->size());
    // The raw pointers are rebuilt together with the storage, or they would refer to replaced
    // vectors.
    if (m_logits_storage.size() != groups) {
        hnni::resize_vector_list(m_logits_storage, input->backend(), static_cast<int>(groups), class_count());
        m_logits.clear();
        for (const auto& logits : m_logits_storage)
            m_logits.push_back(logits.get());
    }
    compute_logits(m_logits, input);
    for (std::size_t i = 0; i < groups; ++i) {
        hnni::vector& logits = *m_logits[i];
        // The factor comes before the bias here, so the bias is not scaled, unlike in
        // stochastic_discrete_one.
        if (i < m_logit_factors.size() && m_logit_factors[i] != 1.0f)
            logits.scale(logits, m_logit_factors[i]);
        if (i < m_biases.size() && m_biases[i])
            m_biases[i]->add_to(logits);
        const float ratio = i < m_truncation_ratios.size() ? m_truncation_ratios[i] : 0.0f;
        output->set(static_cast<int>(i), static_cast<float>(draw_class(logits, ratio, m_generator)));
    }
}

} // namespace qlslab
