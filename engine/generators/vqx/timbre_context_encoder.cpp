#include "engine/generators/vqx/timbre_context_encoder.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/support/embedding_row.h"
#include "engine/generators/timbre/cyclic_code.h"
#include "engine/generators/timbre/frame_expansion.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace halvenor::timbre_vqvae {

std::unique_ptr<hnni::component> timbre_context_encoder::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, std::make_unique<timbre_context_encoder>(clone_backend(pool)), pool);
}

bool timbre_context_encoder::configure_children()
{
    if (m_children.size() < 2)
        return false;
    m_segment_network = qlslab::child_as<hnni::module>(*this, 0);
    m_frame_network = qlslab::child_as<hnni::module>(*this, 1);
    if (!m_segment_network || !m_frame_network)
        return false;
    m_phoneset_embedding = nullptr;
    m_embedding_row.reset();
    if (m_children.size() >= 3) {
        m_phoneset_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 2);
        if (!m_phoneset_embedding)
            return false;
        m_embedding_row = m_backend->new_vector(m_phoneset_embedding->dim(), true, false);
    }
    reset();
    return true;
}

void timbre_context_encoder::reset()
{
    hnni::component::reset();
    m_frame_counts.clear();
    m_summaries.clear();
    m_positions.clear();
    m_scalars.clear();
    m_tokens.clear();
    m_styles.clear();
    m_indices.clear();
    m_segment_summaries = {};
    m_assembled = {};
    m_frame_counter = 0;
    m_style_given = m_index_given = m_final = false;
}

std::size_t timbre_context_encoder::ready_frames() const
{
    std::size_t ready = std::min({m_summaries.size(), m_positions.size(), m_scalars.size(), m_tokens.size()});
    if (m_style_given)
        ready = std::min(ready, m_styles.size());
    if (m_index_given)
        ready = std::min(ready, m_indices.size());
    return ready;
}

void timbre_context_encoder::assemble(std::size_t frames)
{
    const int e = m_summaries.front()->size();
    const int t = m_tokens.front()->size();
    const int a = m_index_given ? m_phoneset_embedding->dim() : 0;
    const int s = m_style_given ? m_styles.front()->size() : 0;
    hnni::resize_vector_list(m_assembled.frames, m_backend, static_cast<int>(frames), e + 8 + t + a + s);
    m_assembled.final = m_final;
    for (std::size_t i = 0; i < frames; ++i) {
        hnni::vector& in = *m_assembled.frames[i];
        qlx::write_values(in, 0, *m_summaries.front(), e);
        m_summaries.pop_front();
        for (int k = 0; k < 4; ++k) {
            in.set(e + k, qlx::cyclic_code(m_positions.front(), k));
            in.set(e + 4 + k, qlx::cyclic_code(m_scalars.front(), k));
        }
        m_positions.pop_front();
        m_scalars.pop_front();
        qlx::write_values(in, e + 8, *m_tokens.front(), t);
        m_tokens.pop_front();
        if (m_index_given) {
            qlx::lookup_row(*m_phoneset_embedding, *m_embedding_row, m_indices.front());
            m_indices.pop_front();
            qlx::write_values(in, e + 8 + t, *m_embedding_row, a);
        }
        if (m_style_given) {
            qlx::write_values(in, e + 8 + t + a, *m_styles.front(), s);
            m_styles.pop_front();
        }
    }
}

void timbre_context_encoder::encode(hnni::sequence* out, const float* scalars, const hnni::sequence& contexts,
                                    const hnni::sequence& tokens, const hnni::sequence* styles,
                                    const std::int32_t* frame_counts, const std::int32_t* phoneset_indices)
{
    const std::size_t segments = contexts.frames.size();
    const std::size_t frames = tokens.frames.size();
    m_final = contexts.final;
    if (m_frame_counter == 0) {
        if (frames == 0) {
            out->frames.clear();
            out->final = m_final;
            return;
        }
        m_style_given = styles != nullptr;
        m_index_given = phoneset_indices != nullptr && m_phoneset_embedding != nullptr;
    }
    for (std::size_t i = 0; i < segments; ++i)
        m_frame_counts.push_back(frame_counts[i]);
    for (std::size_t f = 0; f < frames; ++f) {
        m_scalars.push_back(scalars[f]);
        m_tokens.push_back(tokens.frames[f]->clone());
    }
    if (m_style_given && styles)
        for (const auto& style : styles->frames)
            m_styles.push_back(style->clone());
    if (m_index_given && phoneset_indices)
        for (std::size_t i = 0; i < segments; ++i)
            m_indices.insert(m_indices.end(), static_cast<std::size_t>(std::max(frame_counts[i], 0)),
                             phoneset_indices[i]);

    m_segment_network->forward(&m_segment_summaries, contexts);
    for (const auto& summary : m_segment_summaries.frames) {
        if (m_frame_counts.empty())
            break;
        qlx::expand_over_frames(*summary, m_frame_counts.front(), 1.0f, m_summaries, m_positions);
        m_frame_counts.pop_front();
    }

    const std::size_t ready = ready_frames();
    if (ready == 0) {
        out->frames.clear();
        out->final = m_final;
    } else {
        assemble(ready);
        m_frame_network->forward(out, m_assembled);
    }
    m_frame_counter += static_cast<std::int32_t>(frames);
}

} // namespace halvenor::timbre_vqvae
