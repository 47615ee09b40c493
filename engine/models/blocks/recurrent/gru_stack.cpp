/*
 * Runs GRU cells frame by frame, either as a stack or as a two-way decoder started from one latent
 * vector. Both types check their cells' sizes in configure_children, which has to succeed before
 * any stepping, because the buffers and raw pointers used later are set up there. The stack can
 * step on hidden vectors the caller supplies or, through run, on its own m_hidden, which carries
 * over between runs until reset. The decoder reloads both of its states from the latent on each
 * call, so no recurrent state passes from one decode to the next.
 */
#include "engine/models/blocks/recurrent/gru_stack.h"

#include "engine/inference/data_components.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/convolution/stream_queues.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <string>

namespace qlslab {

namespace {

// The payload must be exactly one four-byte word; a shorter or longer one is refused, and create
// then returns null.
bool read_single_word(const unsigned char* data, int size, std::int32_t& value)
{
    payload_reader in(data, size);
    return size == 4 && in.i32(value);
}

} // namespace

// Stack

std::unique_ptr<hnni::component> gru_stack::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t value = 0;
    if (!read_single_word(data, size, value))
        return nullptr;
    return std::make_unique<gru_stack>(owner, value);
}

std::unique_ptr<hnni::component> gru_stack::clone(const hnni::parameter_pool* pool) const
{
    // The payload word is only stored and handed on to the clone; no size in the stack is derived
    // from it.
    return clone_children(*this, std::make_unique<gru_stack>(clone_backend(pool), m_payload_value), pool);
}

void gru_stack::reset()
{
    // The base call comes first; the hidden states are vectors of the stack itself, not child
    // components, so they are zeroed separately.
    hnni::component::reset();
    for (auto& h : m_hidden)
        h->zero();
}

bool gru_stack::configure_children()
{
    // Everything derived from the children is emptied first, because the code below appends; a
    // second configuration would otherwise leave duplicate layers and stale pointers.
    m_layers.clear();
    m_concatenation.clear();
    m_hidden.clear();
    m_hidden_pointers.clear();
    auto* cells = child_as<hnni::list>(*this, 0);
    if (m_children.size() != 1 || cells == nullptr || !collect_children<hnni::layer_grucell>(*cells, m_layers))
        return false;
    // With an input of 80 values and hidden sizes 128 and 64, layer 1 must read 80 + 128 = 208
    // values and layer 2 must read 80 + 64 = 144. Entry i - 1 of m_concatenation is the joined
    // input of layer i, since layer 0 reads the frame directly.
    for (std::size_t i = 1; i < m_layers.size(); ++i) {
        const int width = input_size() + m_layers[i - 1]->hidden_size();
        if (m_layers[i]->input_size() != width)
            return false;
        m_concatenation.push_back(m_backend->new_vector(width, true, false));
    }
    // The pointer list borrows from m_hidden and gives step the vector type it takes, so the two
    // must be rebuilt together and in the same order.
    m_hidden = make_hidden_states();
    for (const auto& h : m_hidden)
        m_hidden_pointers.push_back(h.get());
    return true;
}

int gru_stack::input_size() const
{
    return m_layers.empty() ? 0 : m_layers.front()->input_size();
}

std::vector<int> gru_stack::hidden_sizes() const
{
    std::vector<int> sizes;
    for (const hnni::layer_grucell* cell : m_layers)
        sizes.push_back(cell->hidden_size());
    return sizes;
}

// The caller owns the returned vectors, one per layer in layer order, and can pass their raw
// pointers to step to keep a separate sequence state beside m_hidden.
std::vector<std::unique_ptr<hnni::vector>> gru_stack::make_hidden_states() const
{
    std::vector<std::unique_ptr<hnni::vector>> states;
    for (const hnni::layer_grucell* cell : m_layers)
        states.push_back(m_backend->new_vector(cell->hidden_size(), true, false));
    return states;
}

void gru_stack::step(const std::vector<hnni::vector*>& hidden, const hnni::vector* x)
{
    if (m_layers.empty())
        return;
    hnni::require_size(*x, input_size(), "GRU stack input");
    // Extra hidden vectors are tolerated and ignored; too few would index past the end in the loop
    // below.
    if (hidden.size() < m_layers.size())
        throw hnni::shape_error("GRU stack: " + std::to_string(hidden.size()) + " hidden states for "
                                + std::to_string(m_layers.size()) + " layers");
    const int a = x->size();
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        hnni::require_size(*hidden[i], m_layers[i]->hidden_size(), "GRU stack hidden state");
        // The cell updates hidden[i] in place, and the join below follows it, so the layer above
        // reads this frame's new state and not the previous frame's.
        m_layers[i]->step(hidden[i], i == 0 ? x : m_concatenation[i - 1].get());
        if (i + 1 < m_layers.size()) {
            hnni::vector& joined = *m_concatenation[i];
            copy_elements(*x, joined, 0, a);
            copy_elements(*hidden[i], joined, a, hidden[i]->size());
        }
    }
}

void gru_stack::run(const std::vector<hnni::sequence*>& outputs, const hnni::sequence& in)
{
    // The check precedes the resizing, so a short output list throws before any sequence has been
    // changed.
    if (outputs.size() < m_layers.size())
        throw hnni::shape_error("GRU stack: fewer output sequences than layers");
    const int count = static_cast<int>(in.frames.size());
    for (std::size_t k = 0; k < m_layers.size(); ++k) {
        hnni::resize_vector_list(outputs[k]->frames, m_backend, count, m_layers[k]->hidden_size());
        outputs[k]->final = in.final;
    }
    for (std::size_t j = 0; j < in.frames.size(); ++j) {
        // Stepping continues from whatever m_hidden holds, so a long input can be fed in
        // consecutive pieces. The states are copied out at once because the next frame overwrites
        // them.
        step(m_hidden_pointers, in.frames[j].get());
        for (std::size_t k = 0; k < m_layers.size(); ++k)
            m_hidden[k]->copy_to(*outputs[k]->frames[j]);
    }
}

// Bidirectional decoder

gru_decoder_bidirectional::~gru_decoder_bidirectional() = default;

std::unique_ptr<hnni::component> gru_decoder_bidirectional::create(hnni::backend* owner, const unsigned char* data,
                                                                   int size)
{
    std::int32_t hidden = 0;
    if (!read_single_word(data, size, hidden))
        return nullptr;
    return std::make_unique<gru_decoder_bidirectional>(owner, hidden);
}

std::unique_ptr<hnni::component> gru_decoder_bidirectional::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<gru_decoder_bidirectional>(clone_backend(pool), m_hidden_size), pool);
}

bool gru_decoder_bidirectional::configure_children()
{
    m_forward = child_as<hnni::layer_grucell>(*this, 0);
    m_backward = child_as<hnni::layer_grucell>(*this, 1);
    if (m_children.size() != 2 || !m_forward || !m_backward)
        return false;
    // The payload's H sizes the states and frames the cells step.
    for (const hnni::layer_grucell* cell : {m_forward, m_backward})
        if (cell->hidden_size() != m_hidden_size || cell->input_size() != 1)
            return false;
    // Pooled frames are 2H wide, one half for each direction, which is why decode returns only
    // vectors of that size to the pool.
    m_pool = std::make_unique<hnni::vector_pool>(2 * m_hidden_size, spare_frames, spare_frames);
    return true;
}

void gru_decoder_bidirectional::decode(std::vector<std::unique_ptr<hnni::vector>>& frames,
                                       const hnni::vector* latent, int n)
{
    const int h = m_hidden_size;
    if (n < 0 || latent->size() < 2 * h)
        throw hnni::shape_error("bidirectional decoder: a latent of " + std::to_string(latent->size())
                                + " values for hidden size " + std::to_string(h));
    // Working vectors are created on the first decode and kept, with m_input as the marker for all
    // three. The loop below never writes m_input, so both cells step on the same one-value input
    // throughout.
    if (!m_input) {
        m_input = m_backend->new_vector(1, true, false);
        m_forward_state = m_backend->new_vector(h, false, false);
        m_backward_state = m_backend->new_vector(h, false, false);
    }
    // For H = 2 a latent [a, b, c, d] starts the forward state at [a, b] and the backward state at
    // [c, d]; values beyond 2H are not read.
    for (int j = 0; j < h; ++j) {
        m_forward_state->set(j, latent->get(j));
        m_backward_state->set(j, latent->get(h + j));
    }
    // Surplus frames go back to the pool if their width fits; with n = 0 this empties the list and
    // the loops below do nothing.
    while (frames.size() > static_cast<std::size_t>(n)) {
        if (frames.back() && frames.back()->size() == 2 * h)
            m_pool->release(frames.back());
        frames.pop_back();
    }
    // Frames that already have the right width stay in place and are overwritten; a missing, null
    // or wrongly sized one is replaced from the pool.
    for (int i = 0; i < n; ++i) {
        if (static_cast<std::size_t>(i) == frames.size())
            frames.push_back(m_pool->acquire(m_backend));
        else if (!frames[static_cast<std::size_t>(i)] || frames[static_cast<std::size_t>(i)]->size() != 2 * h)
            frames[static_cast<std::size_t>(i)] = m_pool->acquire(m_backend);
    }
    // States are copied before the cells step, so the latent's halves themselves appear in the
    // output. For n = 3, t = 0 fills the front half of frame 0 and the back half of frame 2, and t
    // = 2 fills the front of frame 2 and the back of frame 0. No frame list is complete until the
    // loop ends.
    for (int t = 0; t < n; ++t) {
        copy_elements(*m_forward_state, *frames[static_cast<std::size_t>(t)], 0, h);
        copy_elements(*m_backward_state, *frames[static_cast<std::size_t>(n - 1 - t)], h, h);
        m_forward->step(m_forward_state.get(), m_input.get());
        m_backward->step(m_backward_state.get(), m_input.get());
    }
}

} // namespace qlslab
