/*
 * Generates one output frame per conditioning frame, with each step depending on the output of the
 * step before. step_with_state runs m_feedback through the feedback network, places the result
 * behind the conditioning, advances the GRU stack and maps its top state to the new frame, which
 * becomes the next m_feedback. The hidden states and m_feedback carry the sequence from call to
 * call, so frames must arrive in order and reset has to come between independent sequences.
 * configure_children must succeed before the first step.
 */
#include "engine/models/blocks/recurrent/autoregressive_decoder.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/recurrent/gru_stack.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

autoregressive_decoder::autoregressive_decoder(hnni::backend* owner, const std::int32_t words[4])
    : autoregressive_network_base(owner, words[1], words[0], 0)
    , m_spare(words[2])
    , m_conditioning_size(words[3])
{
}

std::unique_ptr<hnni::component> autoregressive_decoder::create(hnni::backend* owner, const unsigned char* data,
                                                                int size)
{
    std::int32_t words[4] = {};
    payload_reader in(data, size);
    if (size != 16 || !in.i32(words[0]) || !in.i32(words[1]) || !in.i32(words[2]) || !in.i32(words[3]))
        return nullptr;
    return std::make_unique<autoregressive_decoder>(owner, words);
}

std::unique_ptr<hnni::component> autoregressive_decoder::clone(const hnni::parameter_pool* pool) const
{
    // Same order as the payload words, because the constructor assigns them by position.
    const std::int32_t words[4] = {m_auxiliary_size, m_output_size, m_spare, m_conditioning_size};
    return clone_children(*this, std::make_unique<autoregressive_decoder>(clone_backend(pool), words), pool);
}

bool autoregressive_decoder::configure_children()
{
    m_stack = child_as<gru_stack>(*this, 0);
    m_feedback_network = child_as<hnni::module>(*this, 1);
    m_output_network = child_as<hnni::module>(*this, 2);
    if (m_children.size() != 3 || !m_stack || !m_feedback_network || !m_output_network)
        return false;
    // The stack input is filled from the conditioning and the fed-back features.
    if (m_conditioning_size < 0 || m_auxiliary_size < 0 || m_stack->m_layers.empty()
        || static_cast<std::int64_t>(m_stack->input_size()) != static_cast<std::int64_t>(m_conditioning_size) + m_auxiliary_size)
        return false;
    m_stack_input = m_backend->new_vector(m_conditioning_size + m_auxiliary_size, true, false);
    m_hidden = m_stack->make_hidden_states();
    // These point into m_hidden, so they must be rebuilt whenever its vectors are replaced.
    m_hidden_pointers.clear();
    for (const auto& h : m_hidden)
        m_hidden_pointers.push_back(h.get());
    // Comes last because it resets the network, which zeroes the hidden states made above.
    return finish_configure();
}

void autoregressive_decoder::reset_state()
{
    // m_feedback is not touched here; the base's reset refills it before calling this method.
    m_feedback_output = {};
    m_output = {};
    for (auto& h : m_hidden)
        h->zero();
}

int autoregressive_decoder::state_size() const
{
    // back() needs at least one layer, which configure_children requires.
    return m_stack->hidden_sizes().back();
}

void autoregressive_decoder::step(hnni::vector* out, const hnni::vector* cond)
{
    step_with_state(nullptr, out, cond);
}

void autoregressive_decoder::step_with_state(hnni::vector* state, hnni::vector* out, const hnni::vector* cond)
{
    hnni::require_size(*cond, m_conditioning_size, "decoder conditioning");
    // Reads the previous output, so it has to run before m_feedback is overwritten at the end.
    forward_frame(*m_feedback_network, m_holder, &m_feedback_output, m_feedback.get(), false);
    if (m_feedback_output.frames.empty())
        throw hnni::shape_error("decoder: the feedback network gave no frame");
    const hnni::vector& e = *m_feedback_output.frames.front();
    hnni::require_size(e, m_auxiliary_size, "decoder feedback features");
    copy_elements(*cond, *m_stack_input, 0, m_conditioning_size);
    // The feedback features start right after the conditioning, the layout whose total size
    // configure_children checked.
    copy_elements(e, *m_stack_input, m_conditioning_size, m_auxiliary_size);
    m_stack->step(m_hidden_pointers, m_stack_input.get());
    hnni::vector& top = *m_hidden.back();
    forward_frame(*m_output_network, m_holder, &m_output, &top, false);
    if (m_output.frames.empty())
        throw hnni::shape_error("decoder: the output network gave no frame");
    const hnni::vector& y = *m_output.frames.front();
    hnni::require_size(y, m_output_size, "decoder output");
    // Copied after the stack has advanced, so state belongs to the same step as out.
    if (state)
        top.copy_to(*state);
    y.copy_to(*out);
    // Stored last: if a check above throws, m_feedback still holds the previous frame, although
    // the hidden states may already have advanced.
    y.copy_to(*m_feedback);
}

} // namespace qlslab
