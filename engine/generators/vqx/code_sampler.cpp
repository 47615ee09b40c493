/*
 * Samples a group of codes for each latent frame, one frame after another. decode feeds a GRU cell
 * the latent and the embeddings of the previous frame's codes, and an output network turns the
 * hidden state into features. frame_pred_stack then draws the frame's codes stage by stage, a
 * later stage seeing the earlier choices, and writes their embeddings back as the next frame's
 * history. History and hidden state last across decode calls until reset.
 */
#include "engine/generators/vqx/code_sampler.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/support/embedding_row.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <boost/random/discrete_distribution.hpp>

namespace halvenor::timbre_vqvae {

// Accepts a payload of exactly 8 bytes, read as two 32-bit integers; another size gives null.
std::unique_ptr<hnni::component> frame_pred_stack::create(hnni::backend* owner, const unsigned char* data, int size)
{
    std::int32_t embedding_size = 0;
    std::int32_t second = 0;
    qlslab::payload_reader in(data, size);
    if (size != 8 || !in.i32(embedding_size) || !in.i32(second))
        return nullptr;
    return std::make_unique<frame_pred_stack>(owner, embedding_size, second);
}

std::unique_ptr<hnni::component> frame_pred_stack::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(
        *this, std::make_unique<frame_pred_stack>(clone_backend(pool), m_embedding_size, m_second), pool);
}

// Stages have three children (head, bridge, embedding), except the last, which has no bridge, so n
// stages need 3n - 1. Eight children make three stages: 0 to 2, 3 to 5, then head 6 and embedding
// 7.
bool frame_pred_stack::configure_children()
{
    const std::size_t count = m_children.size();
    if (count == 0 || (count + 1) % 3 != 0)
        return false;
    m_stages.clear();
    const std::size_t stages = (count + 1) / 3;
    for (std::size_t s = 0; s < stages; ++s) {
        const bool last = s + 1 == stages;
        stage st{qlslab::child_as<hnni::module>(*this, 3 * s),
                 last ? nullptr : qlslab::child_as<hnni::module>(*this, 3 * s + 1),
                 qlslab::child_as<hnni::layer_embedding>(*this, last ? 3 * s + 1 : 3 * s + 2)};
        if (!st.head || (!last && !st.bridge) || !st.embedding || st.embedding->dim() != m_embedding_size)
            return false;
        m_stages.push_back(st);
    }
    reset();
    return true;
}

void frame_pred_stack::reset()
{
    hnni::component::reset();
    m_stage_input = {};
    m_embedding = {};
    m_head_output = {};
    m_bridge_output = {};
    m_weights.clear();
}

// codes needs room for one entry per stage, and previous for all stage embeddings laid end to end.
void frame_pred_stack::sample(std::int32_t* codes, hnni::vector& previous, const hnni::vector& features,
                              float logit_scale)
{
    hnni::resize_vector_list(m_stage_input.frames, m_backend, 1, features.size());
    // Works on a copy, since the bridges add to the stage input while features is const.
    features.copy_to(*m_stage_input.frames.front());
    int offset = 0;
    for (std::size_t s = 0; s < m_stages.size(); ++s) {
        const stage& st = m_stages[s];
        hnni::resize_vector_list(m_embedding.frames, m_backend, 1, st.embedding->dim());
        st.head->forward(&m_head_output, m_stage_input);
        if (m_head_output.frames.empty())
            throw hnni::shape_error("code head gave no frame");
        hnni::vector& g = *m_head_output.frames.front();
        // Scaling comes before the softmax, so it shapes the distribution: logits 0 and 1 give
        // about 0.27 and 0.73 at scale 1, but 0.12 and 0.88 at scale 2. A scale of 0 makes the
        // codes equally likely.
        g.scale(g, logit_scale);
        g.softmax(g);
        m_weights.resize(static_cast<std::size_t>(g.size()));
        for (int i = 0; i < g.size(); ++i)
            m_weights[static_cast<std::size_t>(i)] = g.get(i);
        boost::random::discrete_distribution<int, double> draw(m_weights.begin(), m_weights.end());
        codes[s] = draw(m_engine);
        hnni::vector& embedded = *m_embedding.frames.front();
        qlx::lookup_row(*st.embedding, embedded, codes[s]);
        qlx::write_values(previous, offset, embedded, embedded.size());
        offset += embedded.size();
        if (st.bridge) {
            st.bridge->forward(&m_bridge_output, m_embedding);
            if (m_bridge_output.frames.empty())
                throw hnni::shape_error("code bridge gave no frame");
            // Adds to the input instead of replacing it, so the next head sees the features plus a
            // trace of the codes drawn so far. The last stage has no bridge because no head
            // follows it.
            m_bridge_output.frames.front()->add_to(*m_stage_input.frames.front());
        }
    }
}

std::unique_ptr<hnni::component> timbre_sampler_decoder_gruv2::create(hnni::backend* owner,
                                                                       const unsigned char* data, int size)
{
    std::int32_t codes = -1;
    qlslab::payload_reader in(data, size);
    if (size != 4 || !in.i32(codes))
        return nullptr;
    return std::make_unique<timbre_sampler_decoder_gruv2>(owner, codes);
}

std::unique_ptr<hnni::component> timbre_sampler_decoder_gruv2::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(
        *this, std::make_unique<timbre_sampler_decoder_gruv2>(clone_backend(pool), m_codes_per_frame), pool);
}

bool timbre_sampler_decoder_gruv2::configure_children()
{
    if (m_children.size() != 3)
        return false;
    m_stack = qlslab::child_as<frame_pred_stack>(*this, 0);
    m_cell = qlslab::child_as<hnni::layer_grucell>(*this, 1);
    m_output_network = qlslab::child_as<hnni::module>(*this, 2);
    if (!m_stack || !m_cell || !m_output_network)
        return false;
    // One stage per code, and room in the GRU input for a latent frame besides the embeddings.
    if (m_codes_per_frame != m_stack->stage_count() || m_cell->input_size() <= m_stack->total_size())
        return false;
    // These buffers take their sizes from the children checked above and must exist before reset,
    // which zeroes them through their pointers.
    m_previous = m_backend->new_vector(m_stack->total_size(), true, false);
    m_gru_input = m_backend->new_vector(m_cell->input_size(), true, false);
    hnni::resize_vector_list(m_hidden.frames, m_backend, 1, m_cell->hidden_size());
    reset();
    return true;
}

// A zeroed m_previous stands for the missing history, so the first frame of a stream sees no
// earlier codes.
void timbre_sampler_decoder_gruv2::reset()
{
    hnni::component::reset();
    m_previous->zero();
    m_gru_input->zero();
    m_output = {};
    m_hidden.frames.front()->zero();
}

void timbre_sampler_decoder_gruv2::decode(std::vector<std::int32_t>& codes, const hnni::sequence& latents,
                                          const std::vector<qlx::vqx::code_seed>& seeds, float logit_scale)
{
    const int p = m_previous->size();
    const std::size_t c = static_cast<std::size_t>(m_codes_per_frame);
    codes.resize(c * latents.frames.size());
    for (std::size_t i = 0; i < latents.frames.size(); ++i) {
        const hnni::vector& latent = *latents.frames[i];
        if (latent.size() + p != m_gru_input->size())
            throw hnni::shape_error("latent frame does not fit the code sampler's GRU");
        // The latent comes first and the history after it; the size check above ensures that the
        // two fill the GRU input exactly.
        qlx::write_values(*m_gru_input, 0, latent, latent.size());
        qlx::write_values(*m_gru_input, latent.size(), *m_previous, p);
        m_cell->step(m_hidden.frames.front().get(), m_gru_input.get());
        m_output_network->forward(&m_output, m_hidden);
        if (m_output.frames.empty())
            throw hnni::shape_error("code sampler's output network gave no frame");
        // Reseeds at the start of a group, and the group's other frames draw on from there. Group
        // indices 0, 1, 2, 0 reseed at frames 0 and 3. Frames past the end of seeds continue the
        // running sequence.
        if (i < seeds.size() && seeds[i].index_in_group == 0)
            m_stack->reseed(seeds[i].seed);
        // With 4 codes per frame, frame 2 fills codes 8 to 11. The call also overwrites
        // m_previous, which the GRU input has already copied for this frame.
        m_stack->sample(&codes[i * c], *m_previous, *m_output.frames.front(), logit_scale);
    }
}

} // namespace halvenor::timbre_vqvae
