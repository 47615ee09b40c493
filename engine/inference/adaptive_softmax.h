#pragma once
// Log-probabilities over a large class set split by cutoffs into a head shortlist and tail
// clusters: a head module scores the shortlist and one entry per cluster, one module per
// cluster scores the classes inside it. One thread at a time.

#include "engine/inference/component.h"

namespace hnni {

class adaptive_softmax : public module {
public:
    adaptive_softmax(hnni::backend* owner, int in_size, std::vector<int> cutoffs)
        : module(owner), m_cutoffs(std::move(cutoffs)), m_in_size(in_size) {}

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    // Child 0 is the head module, child 1 a list of one module per cluster. Cutoffs must
    // start above 0 and increase, and the head and each cluster hold a parameter with a row for
    // each score asked of them. Prints the reason of a refusal to standard error.
    bool configure_children() override;
    void forward(sequence* out, const sequence& in) override;

    int in_size() const { return m_in_size; }
    int output_size() const { return m_cutoffs.back(); }

    std::vector<int> m_cutoffs;
    module* m_head = nullptr;
    std::vector<module*> m_clusters;
    sequence m_head_out;
    std::vector<sequence> m_cluster_out;
    std::vector<float> m_head_logp;
    std::vector<float> m_cluster_logp;
    int m_in_size;
};

// In-place log-softmax of n floats.
void log_softmax(float* x, int n);

} // namespace hnni
