/*
 * Holds the parts shared by networks that produce their output frame by frame and feed it back. A
 * subclass ends its configure_children with finish_configure, which checks the sizes and resets
 * the network to its starting state. forward and run_sequence size the output sequences and then
 * step through the input in order. Neither resets anything, so a stream may be passed in several
 * chunks and continues where the last one ended.
 */
#include "engine/models/blocks/recurrent/autoregressive_network.h"

#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlslab {

namespace {

constexpr std::int32_t max_size = 1 << 20;

} // namespace

bool read_network_words(const unsigned char* data, int size, std::int32_t words[3])
{
    payload_reader in(data, size);
    // The payload must be exactly three words; on a failed read, words may be partly filled.
    return size == 12 && in.i32(words[0]) && in.i32(words[1]) && in.i32(words[2]);
}

autoregressive_network_base::autoregressive_network_base(hnni::backend* owner, std::int32_t output_size,
                                                         std::int32_t auxiliary_size, std::int32_t classes)
    : hnni::module(owner)
    , m_output_size(output_size)
    , m_auxiliary_size(auxiliary_size)
    , m_classes(classes)
{
}

bool autoregressive_network_base::sizes_valid() const
{
    // The upper bound is tested before reset allocates a frame of this size. The auxiliary size is
    // left to the subclass.
    return m_output_size >= 0 && m_output_size <= max_size && m_classes >= 0;
}

bool autoregressive_network_base::finish_configure()
{
    if (!sizes_valid())
        return false;
    // Calls the subclass's reset_state, so whatever that touches must already exist.
    reset();
    return true;
}

void autoregressive_network_base::reset()
{
    m_feedback = m_backend->new_vector(m_output_size, false, false);
    // Integer division picks the middle class: 256 classes give 128, 5 give 2, and 0 gives a
    // feedback frame of zeros.
    const float middle = static_cast<float>(m_classes / 2);
    for (int i = 0; i < m_output_size; ++i)
        m_feedback->set(i, middle);
    // Runs once the new m_feedback is in place. The old vector has been replaced, so pointers to
    // it must not be kept across a reset.
    reset_state();
    hnni::module::reset();
}

void autoregressive_network_base::forward(hnni::sequence* out, const hnni::sequence& in)
{
    // An empty input gives no frames and no steps, but the final flag is still passed on.
    hnni::resize_vector_list(out->frames, m_backend, static_cast<int>(in.frames.size()), m_output_size);
    out->final = in.final;
    for (std::size_t i = 0; i < in.frames.size(); ++i)
        step(out->frames[i].get(), in.frames[i].get());
}

void autoregressive_network_base::step_with_state(hnni::vector* state, hnni::vector* out, const hnni::vector* cond)
{
    // Default for networks that report no state: the caller gets zeros rather than stale values. A
    // subclass with a state overrides this method.
    if (state)
        state->zero();
    step(out, cond);
}

void autoregressive_network_base::run_sequence(hnni::sequence* states, hnni::sequence* outputs,
                                               const hnni::sequence& inputs)
{
    const int count = static_cast<int>(inputs.frames.size());
    hnni::resize_vector_list(outputs->frames, m_backend, count, m_output_size);
    // State frames have the subclass's state_size, which may differ from the output size.
    hnni::resize_vector_list(states->frames, m_backend, count, state_size());
    outputs->final = inputs.final;
    states->final = inputs.final;
    for (std::size_t i = 0; i < inputs.frames.size(); ++i)
        step_with_state(states->frames[i].get(), outputs->frames[i].get(), inputs.frames[i].get());
}

} // namespace qlslab
