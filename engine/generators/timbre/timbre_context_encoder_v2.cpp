#include "engine/generators/timbre/timbre_context_encoder_v2.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/support/embedding_row.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/generators/timbre/cyclic_code.h"
#include "engine/generators/timbre/frame_expansion.h"
#include "engine/inference/layer_linear.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

#include <algorithm>

namespace qlx {

namespace {

std::unique_ptr<hnni::component> make_encoder(hnni::backend* owner, const unsigned char*, int)
{
    return std::make_unique<timbre_context_encoder_v2>(owner);
}

void empty_outputs(hnni::sequence* out1, hnni::sequence* out2, bool final)
{
    out2->frames.clear();
    out1->frames.clear();
    out1->final = out2->final = final;
}

} // namespace

void timbre_context_encoder_v2::attach_handler(hnni::loader& target)
{
    register_tag(target, "_vqctx1", make_encoder);
}

std::unique_ptr<hnni::component> timbre_context_encoder_v2::clone(const hnni::parameter_pool* pool) const
{
    // The copy's own vectors live where its children's do.
    return qlslab::clone_children(*this, std::make_unique<timbre_context_encoder_v2>(clone_backend(pool)), pool);
}

bool timbre_context_encoder_v2::configure_children()
{
    if (m_children.size() < 3)
        return false;
    m_phoneme_network = qlslab::child_as<hnni::module>(*this, 0);
    m_output2 = qlslab::child_as<hnni::module>(*this, 1);
    m_output1 = qlslab::child_as<hnni::module>(*this, 2);
    if (!m_phoneme_network || !m_output1 || !m_output2)
        return false;
    m_language_embedding = nullptr;
    m_language_vector.reset();
    if (m_children.size() >= 4) {
        m_language_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 3);
        if (!m_language_embedding)
            return false;
        m_language_vector = m_backend->new_vector(m_language_embedding->dim(), true, false);
    }
    reset();
    return true;
}

void timbre_context_encoder_v2::reset()
{
    hnni::component::reset();
    m_constants.clear();
    m_styles.clear();
    m_expanded.clear();
    m_frame_counts.clear();
    m_languages.clear();
    m_positions.clear();
    m_frame_values.clear();
    m_scales.clear();
    m_phoneme_codes = {};
    m_frame_inputs = {};
    m_frames_received = 0;
    m_style_given = m_language_given = m_final = false;
}

std::size_t timbre_context_encoder_v2::ready_frames() const
{
    std::size_t ready = std::min({m_expanded.size(), m_positions.size(), m_frame_values.size(), m_constants.size()});
    if (m_style_given)
        ready = std::min(ready, m_styles.size());
    if (m_language_given)
        ready = std::min(ready, m_languages.size());
    return ready;
}

void timbre_context_encoder_v2::assemble(std::size_t frames)
{
    const int p = m_expanded.front()->size();
    const int c = m_constants.front()->size();
    const int l = m_language_given ? m_language_embedding->dim() : 0;
    const int s = m_style_given ? m_styles.front()->size() : 0;
    hnni::resize_vector_list(m_frame_inputs.frames, m_backend, static_cast<int>(frames), p + 8 + c + l + s);
    m_frame_inputs.final = m_final;
    for (std::size_t i = 0; i < frames; ++i) {
        hnni::vector& in = *m_frame_inputs.frames[i];
        write_values(in, 0, *m_expanded.front(), p);
        m_expanded.pop_front();
        for (int k = 0; k < 4; ++k) {
            in.set(p + k, cyclic_code(m_positions.front(), k));
            in.set(p + 4 + k, cyclic_code(m_frame_values.front(), k));
        }
        m_positions.pop_front();
        m_frame_values.pop_front();
        write_values(in, p + 8, *m_constants.front(), c);
        m_constants.pop_front();
        if (m_language_given) {
            lookup_row(*m_language_embedding, *m_language_vector, m_languages.front());
            m_languages.pop_front();
            write_values(in, p + 8 + c, *m_language_vector, l);
        }
        if (m_style_given) {
            write_values(in, p + 8 + c + l, *m_styles.front(), s);
            m_styles.pop_front();
        }
    }
}

void timbre_context_encoder_v2::encode(hnni::sequence* out1, hnni::sequence* out2, const float* w,
                                       const hnni::sequence& context, const hnni::sequence& constant,
                                       const hnni::sequence* styles, const std::int32_t* frame_counts,
                                       const std::int32_t* language_indices, const float* phoneme_scales)
{
    const std::size_t phonemes = context.frames.size();
    const std::size_t frames = constant.frames.size();
    m_final = context.final;
    if (m_frames_received == 0) {
        if (frames == 0) {
            empty_outputs(out1, out2, m_final);
            return;
        }
        m_style_given = styles != nullptr;
        m_language_given = language_indices != nullptr && m_language_embedding != nullptr;
    }
    for (std::size_t i = 0; i < phonemes; ++i)
        m_frame_counts.push_back(frame_counts[i]);
    for (std::size_t t = 0; t < frames; ++t) {
        m_frame_values.push_back(w[t]);
        m_constants.push_back(constant.frames[t]->clone());
    }
    if (m_style_given && styles)
        for (const auto& style : styles->frames)
            m_styles.push_back(style->clone());
    if (m_language_given && language_indices)
        for (std::size_t i = 0; i < phonemes; ++i)
            m_languages.insert(m_languages.end(), static_cast<std::size_t>(std::max(frame_counts[i], 0)),
                               language_indices[i]);
    for (std::size_t i = 0; i < phonemes; ++i)
        m_scales.push_back(phoneme_scales ? phoneme_scales[i] : 1.0f);

    m_phoneme_network->forward(&m_phoneme_codes, context);
    for (const auto& code : m_phoneme_codes.frames) {
        if (m_frame_counts.empty())
            break;
        const std::int32_t count = m_frame_counts.front();
        m_frame_counts.pop_front();
        float scale = 1.0f;
        if (!m_scales.empty()) {
            scale = m_scales.front();
            m_scales.pop_front();
        }
        expand_over_frames(*code, count, scale, m_expanded, m_positions);
    }

    const std::size_t ready = ready_frames();
    if (ready == 0) {
        empty_outputs(out1, out2, m_final);
    } else {
        assemble(ready);
        m_output1->forward(out1, m_frame_inputs);
        m_output2->forward(out2, m_frame_inputs);
    }
    m_frames_received += static_cast<std::int32_t>(frames);
}

} // namespace qlx
