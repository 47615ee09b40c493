/*
 * Produces one sample frame per conditioning frame from a single recurrent state, in two variants
 * that share sample_input for mixing the previous sample with the conditioning. In both, a step
 * builds m_x, advances m_h, samples m_feedback from m_h and copies it to the output, so m_h and
 * m_feedback are what one step leaves for the next. configure_children binds and checks the
 * children, then drops m_h so that the reset it triggers allocates buffers for the current sizes.
 * Later resets only zero m_h.
 */
#include "engine/models/blocks/recurrent/wavernn.h"

#include "engine/inference/activations.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/causal_convolutions.h"
#include "engine/models/blocks/distributions/sampling.h"
#include "engine/models/blocks/registry/component_support.h"

namespace qlslab {

// Shared input side

bool sample_input::bind(const hnni::component& input, const hnni::component& cond)
{
    // A failed cast yields null, and those nulls later select the path in compute. All three
    // pointers are reassigned on each bind, so nothing survives from an earlier one; they are
    // borrowed from the network's children.
    embedding = dynamic_cast<quantized_input_layer*>(const_cast<hnni::component*>(&input));
    projection = dynamic_cast<hnni::layer_linear*>(const_cast<hnni::component*>(&input));
    conditioning = dynamic_cast<hnni::layer_linear*>(const_cast<hnni::component*>(&cond));
    const bool identity = dynamic_cast<const hnni::actv_identity*>(&cond) != nullptr;
    return (embedding || projection) && (conditioning || identity);
}

// An embedding may have fewer tables than fed-back values but not more: for n = 2, one or two
// tables pass and three fail. With identity conditioning there is no layer to check here, so
// compute checks the frame's width instead.
bool sample_input::sizes_agree(int n, int x_size) const
{
    if (embedding && (embedding->output_size() != x_size || static_cast<int>(embedding->m_tables.size()) > n))
        return false;
    if (projection && (projection->input_size() != n || projection->output_size() != x_size))
        return false;
    return conditioning == nullptr || conditioning->output_size() == x_size;
}

// The previous sample's path must come first because it sets x, and the conditioning is then added
// on top.
void sample_input::compute(hnni::vector& x, const hnni::vector& feedback, const hnni::vector& cond) const
{
    if (embedding)
        embedding->embed(&x, &feedback);
    else
        projection->apply(&x, &feedback, false);
    if (conditioning) {
        hnni::require_size(cond, conditioning->input_size(), "conditioning frame");
        conditioning->apply(&x, &cond, true);
    } else {
        hnni::require_size(cond, x.size(), "conditioning frame");
        cond.add_to(x);
    }
}

// WaveRNN

wavernn::wavernn(hnni::backend* owner, std::int32_t output_size, std::int32_t hidden, std::int32_t classes)
    : autoregressive_network_base(owner, output_size, 0, classes)
    , m_hidden_size(hidden)
{
}

std::unique_ptr<hnni::component> wavernn::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t words[3] = {};
    if (!read_network_words(data, size, words))
        return nullptr;
    // The words map in order to output size, hidden size and classes; the constructor passes 0 to
    // the base as the auxiliary size.
    return std::make_unique<wavernn>(owner, words[0], words[1], words[2]);
}

std::unique_ptr<hnni::component> wavernn::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<wavernn>(clone_backend(pool), m_output_size, m_hidden_size, m_classes),
                          pool);
}

bool wavernn::configure_children()
{
    m_recurrent = child_as<hnni::layer_linear>(*this, 1);
    m_input_gates = child_as<hnni::layer_linear>(*this, 2);
    m_sampler = child_as<stochastic_multi_base>(*this, 4);
    if (m_children.size() != 5 || !m_children[0] || !m_children[3] || !m_recurrent || !m_input_gates || !m_sampler
        || !m_input.bind(*m_children[0], *m_children[3]))
        return false;
    const int h = m_hidden_size;
    // The range test on h stands before the 3 * h comparisons, so the product is formed only for h
    // up to 1048576, giving at most 3145728, which fits an int.
    if (h <= 0 || h > (1 << 20) || m_recurrent->input_size() != h || m_recurrent->output_size() != 3 * h
        || m_input_gates->output_size() != 3 * h || !m_input.sizes_agree(m_output_size, m_input_gates->input_size()))
        return false;
    // An empty m_h tells reset_state to allocate again; if it were kept, buffers of the former
    // sizes would survive a reconfiguration.
    m_h.reset();
    return finish_configure();
}

void wavernn::reset_state()
{
    // Zeroing m_h is enough here, as step overwrites m_x, m_gates and the parts before reading
    // them.
    if (m_h) {
        m_h->zero();
        return;
    }
    const int h = m_hidden_size;
    m_h = m_backend->new_vector(h, true, false);
    m_gates = m_backend->new_vector(3 * h, true, false);
    m_x = m_backend->new_vector(m_input_gates->input_size(), true, false);
    m_parts.clear();
    // Six vectors of H values hold the two projections' thirds, even indices for the recurrent
    // side and odd ones for the input side. The order within each side is update, reset,
    // candidate.
    for (int k = 0; k < 6; ++k)
        m_parts.push_back(m_backend->new_vector(h, true, false));
    m_recurrent_parts = {m_parts[0].get(), m_parts[2].get(), m_parts[4].get()};
    m_input_parts = {m_parts[1].get(), m_parts[3].get(), m_parts[5].get()};
}

void wavernn::step(hnni::vector* out, const hnni::vector* cond)
{
    hnni::vector& update = *m_recurrent_parts[0];
    hnni::vector& reset_gate = *m_recurrent_parts[1];
    hnni::vector& candidate = *m_recurrent_parts[2];
    m_recurrent->apply(m_gates.get(), m_h.get(), false);
    // m_gates serves both projections, so the recurrent result must be split out before the input
    // projection overwrites it.
    m_gates->split(m_recurrent_parts);
    m_input.compute(*m_x, *m_feedback, *cond);
    m_input_gates->apply(m_gates.get(), m_x.get(), false);
    m_gates->split(m_input_parts);
    // From here the sums are built in the recurrent parts, so update, reset_gate and candidate
    // hold the combined values while the input parts are only read.
    m_input_parts[0]->add_to(update);
    m_input_parts[1]->add_to(reset_gate);
    update.sigmoid(update);
    reset_gate.sigmoid(reset_gate);
    // The reset gate scales only the recurrent share of the candidate, so this product must come
    // before the input share is added.
    reset_gate.mul_to(candidate);
    m_input_parts[2]->add_to(candidate);
    candidate.tanh(candidate);
    // The new state is u * h + (1 - u) * c, computed in place: h is scaled while update still
    // holds u, and only then is update turned into 1 - u. With u = 0.75, h = 0.4 and c = -0.2 this
    // gives 0.3 - 0.05 = 0.25, so an update gate near 1 keeps the old state.
    update.mul_to(*m_h);
    update.one_minus(update);
    update.mul_to(candidate);
    candidate.add_to(*m_h);
    m_sampler->sample(m_feedback.get(), m_h.get());
    m_feedback->copy_to(*out);
}

// WaveGRU

wavegru::wavegru(hnni::backend* owner, std::int32_t output_size, std::int32_t hidden, std::int32_t classes)
    : autoregressive_network_base(owner, output_size, 0, classes)
    , m_hidden_size(hidden)
{
}

std::unique_ptr<hnni::component> wavegru::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t words[3] = {};
    if (!read_network_words(data, size, words))
        return nullptr;
    return std::make_unique<wavegru>(owner, words[0], words[1], words[2]);
}

std::unique_ptr<hnni::component> wavegru::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<wavegru>(clone_backend(pool), m_output_size, m_hidden_size, m_classes),
                          pool);
}

bool wavegru::configure_children()
{
    // The child order differs from wavernn's: conditioning is child 1, the distribution child 2
    // and the cell child 3.
    m_sampler = child_as<stochastic_multi_base>(*this, 2);
    m_cell = child_as<hnni::layer_grucell>(*this, 3);
    if (m_children.size() != 4 || !m_children[0] || !m_children[1] || !m_sampler || !m_cell
        || !m_input.bind(*m_children[0], *m_children[1]))
        return false;
    // m_h is allocated from the payload's hidden size but stepped by the cell, so the two must be
    // equal; the cell's input width likewise fixes the width of m_x.
    if (m_cell->hidden_size() != m_hidden_size || !m_input.sizes_agree(m_output_size, m_cell->input_size()))
        return false;
    m_h.reset();
    return finish_configure();
}

void wavegru::reset_state()
{
    // Only the recurrent state needs clearing, since compute rewrites m_x on each step.
    if (m_h) {
        m_h->zero();
        return;
    }
    m_h = m_backend->new_vector(m_hidden_size, true, false);
    m_x = m_backend->new_vector(m_cell->input_size(), true, false);
}

void wavegru::step(hnni::vector* out, const hnni::vector* cond)
{
    // The previous sample is consumed here, before the sampler below replaces m_feedback with the
    // new one.
    m_input.compute(*m_x, *m_feedback, *cond);
    m_cell->step(m_h.get(), m_x.get());
    m_sampler->sample(m_feedback.get(), m_h.get());
    m_feedback->copy_to(*out);
}

} // namespace qlslab
