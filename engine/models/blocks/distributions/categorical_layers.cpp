/*
 * Turns an input vector into unnormalised class scores through linear layers, one for a single
 * variable or one per output group. configure_children finds and checks the linears, and
 * class_count and compute_logits rely on its success. The multi-group layer also keeps part
 * vectors between calls, so one object cannot serve two calls at once.
 */
#include "engine/models/blocks/distributions/categorical_layers.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>
#include <string>

namespace qlslab {

// Categorical

std::unique_ptr<hnni::component> categorical_output_layer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<categorical_output_layer>(clone_backend(pool)), pool);
}

bool categorical_output_layer::configure_children()
{
    m_linear = child_as<hnni::layer_linear>(*this, 0);
    return m_children.size() == 1 && m_linear != nullptr;
}

int categorical_output_layer::class_count() const
{
    return m_linear->output_size();
}

void categorical_output_layer::compute_logits(hnni::vector* output, const hnni::vector* input)
{
    // Both sizes are checked because the caller supplies output; it must already hold
    // class_count() values.
    hnni::require_size(*input, m_linear->input_size(), "categorical output input");
    hnni::require_size(*output, m_linear->output_size(), "categorical logits");
    m_linear->apply(output, input, false);
}

// Multi-categorical

std::unique_ptr<hnni::component> multi_categorical_output_layer::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<multi_categorical_output_layer>(clone_backend(pool)), pool);
}

bool multi_categorical_output_layer::configure_children()
{
    m_linears.clear();
    auto* group = child_as<hnni::list>(*this, 0);
    if (m_children.size() != 1 || group == nullptr || !collect_children<hnni::layer_linear>(*group, m_linears))
        return false;
    // Every group's logits are sized by the first linear.
    if (m_linears.empty())
        return false;
    m_total_input = 0;
    for (const hnni::layer_linear* linear : m_linears) {
        // class_count() reports the first linear's size for every group, so one that differs would
        // make it wrong.
        if (linear->output_size() != m_linears.front()->output_size())
            return false;
        m_total_input += linear->input_size();
    }
    return true;
}

int multi_categorical_output_layer::class_count() const
{
    return m_linears.front()->output_size();
}

void multi_categorical_output_layer::compute_logits(const std::vector<hnni::vector*>& outputs,
                                                    const hnni::vector* input)
{
    // The part vectors are made on the first call and reused; m_parts holds plain pointers to what
    // m_parts_storage owns, in the order of the linears.
    if (m_parts_storage.empty()) {
        for (const hnni::layer_linear* linear : m_linears) {
            m_parts_storage.push_back(m_backend->new_vector(linear->input_size(), false, false));
            m_parts.push_back(m_parts_storage.back().get());
        }
    }
    // Linears taking 64, 64 and 32 values need 160: an input of 150 throws, and a longer one
    // passes this check.
    if (input->size() < m_total_input)
        throw hnni::shape_error("multi-categorical output: " + std::to_string(input->size()) + " inputs where "
                                + std::to_string(m_total_input) + " are needed");
    input->split(m_parts);
    // With 4 linears and 3 outputs only the first 3 linears are applied.
    const std::size_t groups = std::min(outputs.size(), m_linears.size());
    for (std::size_t k = 0; k < groups; ++k)
        m_linears[k]->apply(outputs[k], m_parts[k], false);
}

} // namespace qlslab
