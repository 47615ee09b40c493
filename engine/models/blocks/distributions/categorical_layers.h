#pragma once
// The discrete output distributions of model files: one categorical variable ("_colv0") and
// one per output group ("_mcolv0"), each scored by linear layers. One caller at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/distributions/sampling.h"

#include <memory>
#include <vector>

namespace hnni {
class layer_linear;
}

namespace qlslab {

class categorical_output_layer : public hnni::component, public stochastic_discrete_one {
public:
    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // One linear layer.
    bool configure_children() override;
    int class_count() const override;
    void compute_logits(hnni::vector* output, const hnni::vector* input) override;

    hnni::layer_linear* m_linear = nullptr;
};

class multi_categorical_output_layer : public hnni::component, public stochastic_discrete_multi {
public:
    using hnni::component::component;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A list of at least one linear layer, all with one output size.
    bool configure_children() override;
    // Group k scores the next input_size(k) input values; groups beyond the linears are left as they are.
    void compute_logits(const std::vector<hnni::vector*>& outputs, const hnni::vector* input) override;
    int class_count() const override;

    std::vector<hnni::layer_linear*> m_linears;
    std::vector<std::unique_ptr<hnni::vector>> m_parts_storage;
    std::vector<hnni::vector*> m_parts;

private:
    int m_total_input = 0;
};

} // namespace qlslab
