/*
 * Generates one output frame per conditioning frame by running the previous sample through a chain
 * of dilated convolution layers and sampling from the sum of their skip outputs.
 * configure_children binds the six children and checks that their widths chain, and only then does
 * finish_configure reset the network, since reset_state sizes its buffers from those children.
 * Each step reads m_feedback at the start and replaces it at the end, so steps must run in
 * sequence order.
 */
#include "engine/models/blocks/recurrent/wavenet.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/causal_convolutions.h"
#include "engine/models/blocks/distributions/sampling.h"
#include "engine/models/blocks/registry/component_support.h"

#include <utility>

namespace qlslab {

std::unique_ptr<hnni::component> wavenet::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t words[3] = {};
    if (!read_network_words(data, size, words))
        return nullptr;
    // The payload stores the auxiliary size first and the output size second, while the
    // constructor takes them the other way round, hence the swapped indices.
    return std::make_unique<wavenet>(owner, words[1], words[0], words[2]);
}

std::unique_ptr<hnni::component> wavenet::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<wavenet>(clone_backend(pool), m_output_size, m_auxiliary_size, m_classes);
    return clone_children(*this, std::move(copy), pool);
}

bool wavenet::configure_children()
{
    // These lists are appended to by collect_children, so a repeated configuration must start from
    // empty ones.
    m_layers.clear();
    m_skip_projections.clear();
    m_residual_projections.clear();
    auto* layers = child_as<hnni::list>(*this, 0);
    auto* skips = child_as<hnni::list>(*this, 1);
    auto* residuals = child_as<hnni::list>(*this, 2);
    m_input = child_as<simple_causal_dilated_conv1d>(*this, 3);
    m_conditioning_skip = child_as<hnni::layer_linear>(*this, 4);
    m_sampler = child_as<stochastic_multi_base>(*this, 5);
    if (m_children.size() != 6 || !layers || !skips || !residuals || !m_input || !m_conditioning_skip || !m_sampler
        || !collect_children<causal_dilated_conv1d>(*layers, m_layers)
        || !collect_children<hnni::layer_linear>(*skips, m_skip_projections)
        || !collect_children<hnni::layer_linear>(*residuals, m_residual_projections))
        return false;
    // The order matters: the reset inside finish_configure reaches reset_state, which dereferences
    // the input convolution and the conditioning projection.
    return sizes_agree() && finish_configure();
}

// The feedback feeds the input convolution; x, z and the skip sum keep one width each from
// layer to layer, or the next layer reads what the previous one wrote.
bool wavenet::sizes_agree() const
{
    // Each layer needs a skip projection, whereas residual projections may run out early; step
    // then passes the gate output on directly.
    if (m_input->input_size() != m_output_size || m_skip_projections.size() < m_layers.size()
        || m_residual_projections.size() > m_layers.size())
        return false;
    const int skip_size = m_conditioning_skip->output_size();
    const int cond_size = m_conditioning_skip->input_size();
    int x_size = m_input->output_size();
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        const causal_dilated_conv1d& layer = *m_layers[i];
        const int g = layer.gate_size();
        if (layer.input_size() != x_size || layer.m_conditioning->input_size() != cond_size
            || m_skip_projections[i]->input_size() != g || m_skip_projections[i]->output_size() != skip_size)
            return false;
        // If x is 64 wide and a layer's gate size is 32, a residual projection must map 32 back to
        // 64 and the next layer still reads 64. Without one the gate output itself becomes x, so
        // the next layer must read 32.
        if (i < m_residual_projections.size()) {
            const hnni::layer_linear& residual = *m_residual_projections[i];
            if (residual.input_size() != g || residual.output_size() != x_size)
                return false;
        } else {
            x_size = g;
        }
    }
    return true;
}

// New buffers are made on each reset, and only the widths of bound children are consulted, so this
// cannot run before configure_children has found them.
void wavenet::reset_state()
{
    m_skip = m_backend->new_vector(m_conditioning_skip->output_size(), true, false);
    m_x = m_backend->new_vector(m_input->output_size(), true, false);
    m_z = m_backend->new_vector(m_input->output_size(), true, false);
}

void wavenet::step(hnni::vector* out, const hnni::vector* cond)
{
    hnni::require_size(*cond, m_conditioning_skip->input_size(), "WaveNet conditioning");
    // x and z are views that swap where a layer has no residual projection, so that the
    // buffers keep their sizes from step to step.
    hnni::vector* x = m_x.get();
    hnni::vector* z = m_z.get();
    m_input->step(x, m_feedback.get());
    // The conditioning projection starts the skip sum for this frame and the layers then add to
    // it, so it has to run before the loop.
    m_conditioning_skip->apply(m_skip.get(), cond, false);
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        m_layers[i]->step(z, x, cond);
        // The skip projection must read z before the branch below, because after a swap z names
        // the layer's old input.
        m_skip_projections[i]->apply(m_skip.get(), z, true);
        // With a projection, x gains the projected gate output and keeps its buffer. Without one,
        // z becomes the next layer's x and the old x buffer is reused for output; only the local
        // pointers swap, so m_x and m_z keep their owners.
        if (i < m_residual_projections.size())
            m_residual_projections[i]->apply(x, z, true);
        else
            std::swap(x, z);
    }
    // The sample is drawn into m_feedback and then copied, so the next step's input stays intact
    // even if the caller alters out.
    m_sampler->sample(m_feedback.get(), m_skip.get());
    m_feedback->copy_to(*out);
}

} // namespace qlslab
