/*
 * Lines up inputs that arrive at different times into joined frames for the derived encoders.
 * join_chunk queues a chunk, runs the unit network and spreads its codes over their units' frames;
 * ready_frames finds how far the needed queues reach, and assemble pops that many entries from the
 * fronts. Entries are matched by queue order alone, so what is pushed for a frame must be popped
 * with it. configure_embedding has to run before the first chunk, and count_frames after a chunk's
 * outputs are made.
 */
#include "engine/generators/timbre/timbre_context_encoder_base.h"

#include "engine/generators/support/embedding_row.h"
#include "engine/generators/support/frame_values.h"
#include "engine/generators/timbre/cyclic_code.h"
#include "engine/generators/timbre/frame_expansion.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace qlx {

bool timbre_context_encoder_base::configure_embedding(std::size_t at)
{
    m_embedding = nullptr;
    m_embedding_row.reset();
    if (m_children.size() > at) {
        m_embedding = qlslab::child_as<hnni::layer_embedding>(*this, at);
        if (!m_embedding)
            return false;
        m_embedding_row = m_backend->new_vector(m_embedding->dim(), true, false);
    }
    // Moves m_frames_received from its initial -1 to 0, the value join_chunk takes as the start of
    // a stream.
    reset();
    return true;
}

void timbre_context_encoder_base::reset()
{
    hnni::component::reset();
    m_frame_vectors.clear();
    m_styles.clear();
    m_expanded.clear();
    m_frame_counts.clear();
    m_indices.clear();
    m_positions.clear();
    m_values.clear();
    m_scales.clear();
    m_unit_codes = {};
    m_joined = {};
    m_frames_received = 0;
    m_style_given = m_index_given = false;
}

// The shortest queue sets the limit: 5 expanded codes against 8 values and 8 frame vectors give 5.
// Styles and indices count when the stream carries them, since an unused, empty queue would hold
// the result at 0.
std::size_t timbre_context_encoder_base::ready_frames() const
{
    std::size_t ready = std::min({m_expanded.size(), m_positions.size(), m_values.size(), m_frame_vectors.size()});
    if (m_style_given)
        ready = std::min(ready, m_styles.size());
    if (m_index_given)
        ready = std::min(ready, m_indices.size());
    return ready;
}

// Needs at least one ready frame, as the widths are read from the queue fronts. With p 4, c 2, l 3
// and s 5 a frame has 22 values: code at 0, the two cyclic codes at 4 and 8, frame vector at 12,
// embedding row at 14, style at 17.
void timbre_context_encoder_base::assemble(std::size_t frames, bool final)
{
    const int p = m_expanded.front()->size();
    const int c = m_frame_vectors.front()->size();
    const int l = m_index_given ? m_embedding->dim() : 0;
    const int s = m_style_given ? m_styles.front()->size() : 0;
    hnni::resize_vector_list(m_joined.frames, m_backend, static_cast<int>(frames), p + 8 + c + l + s);
    m_joined.final = final;
    for (std::size_t i = 0; i < frames; ++i) {
        hnni::vector& in = *m_joined.frames[i];
        write_values(in, 0, *m_expanded.front(), p);
        m_expanded.pop_front();
        for (int k = 0; k < 4; ++k) {
            in.set(p + k, cyclic_code(m_positions.front(), k));
            in.set(p + 4 + k, cyclic_code(m_values.front(), k));
        }
        m_positions.pop_front();
        m_values.pop_front();
        write_values(in, p + 8, *m_frame_vectors.front(), c);
        m_frame_vectors.pop_front();
        if (m_index_given) {
            lookup_row(*m_embedding, *m_embedding_row, m_indices.front());
            m_indices.pop_front();
            write_values(in, p + 8 + c, *m_embedding_row, l);
        }
        if (m_style_given) {
            write_values(in, p + 8 + c + l, *m_styles.front(), s);
            m_styles.pop_front();
        }
    }
}

const hnni::sequence* timbre_context_encoder_base::join_chunk(hnni::module& unit_network,
                                                              const hnni::sequence& context, const float* values,
                                                              const hnni::sequence& frame_vectors,
                                                              const hnni::sequence* styles,
                                                              const std::int32_t* frame_counts,
                                                              const std::int32_t* embedding_indices,
                                                              const float* unit_scales)
{
    const std::size_t units = context.frames.size();
    const std::size_t frames = frame_vectors.frames.size();
    // Holds until count_frames has added a nonzero count, so the choice of joined inputs made here
    // then lasts until the next reset.
    if (m_frames_received == 0) {
        if (frames == 0)
            return nullptr;
        m_style_given = styles != nullptr;
        m_index_given = embedding_indices != nullptr && m_embedding != nullptr;
    }
    for (std::size_t i = 0; i < units; ++i)
        m_frame_counts.push_back(frame_counts[i]);
    for (std::size_t t = 0; t < frames; ++t) {
        m_values.push_back(values[t]);
        m_frame_vectors.push_back(frame_vectors.frames[t]->clone());
    }
    if (m_style_given && styles)
        for (const auto& style : styles->frames)
            m_styles.push_back(style->clone());
    // Repeats a unit's index for its frames: counts 2 and 3 with indices 7 and 9 queue 7, 7, 9, 9,
    // 9.
    if (m_index_given && embedding_indices)
        for (std::size_t i = 0; i < units; ++i)
            m_indices.insert(m_indices.end(), static_cast<std::size_t>(std::max(frame_counts[i], 0)),
                             embedding_indices[i]);
    for (std::size_t i = 0; i < units; ++i)
        m_scales.push_back(unit_scales ? unit_scales[i] : 1.0f);

    // The network may hold units back, so a returned code is paired with the oldest waiting count,
    // which can stem from an earlier chunk.
    unit_network.forward(&m_unit_codes, context);
    for (const auto& code : m_unit_codes.frames) {
        if (m_frame_counts.empty())
            break;
        // Counts and scales are queued in pairs.
        expand_over_frames(*code, m_frame_counts.front(), m_scales.front(), m_expanded, m_positions);
        m_frame_counts.pop_front();
        m_scales.pop_front();
    }

    const std::size_t ready = ready_frames();
    if (ready == 0)
        return nullptr;
    assemble(ready, context.final);
    return &m_joined;
}

void timbre_context_encoder_base::count_frames(std::size_t frames)
{
    m_frames_received += static_cast<std::int32_t>(frames);
}

} // namespace qlx
