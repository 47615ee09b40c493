/*
 * Builds one wide input vector per frame from note-level, phoneme-level and utterance-level data,
 * then runs a shared trunk and two heads over it. Notes and phonemes first pass through their own
 * recurrent networks at one vector per note or phoneme, and are then repeated for as many frames
 * as their counts say. The two timelines are laid out independently from frame 0, so nothing here
 * forces their totals to agree. configure_children must have succeeded before encode, which uses
 * the child pointers unchecked.
 */
#include "engine/generators/pitch/f0_context_encoder.h"

#include "engine/generators/support/frame_values.h"
#include "engine/generators/support/embedding_row.h"
#include "engine/generators/registry/tag_registration.h"
#include "engine/inference/layer_gru.h"
#include "engine/inference/layer_linear.h"
#include "engine/models/blocks/features/scalar_encoders.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"

#include <algorithm>

namespace qlx {

void f0_context_encoder::attach_handler(hnni::loader& target)
{
    register_tag(target, "_pfcev0", create);
}

std::unique_ptr<hnni::component> f0_context_encoder::create(hnni::backend* owner, const unsigned char* data, int size)
{
    auto encoder = std::make_unique<f0_context_encoder>(owner);
    qlslab::payload_reader in(data, size);
    // The payload must be exactly 4 bytes; any other size yields null instead of a half-read
    // encoder.
    if (size != 4 || !in.i32(encoder->m_parameter))
        return nullptr;
    return encoder;
}

std::unique_ptr<hnni::component> f0_context_encoder::clone(const hnni::parameter_pool* pool) const
{
    auto copy = std::make_unique<f0_context_encoder>(clone_backend(pool));
    // Has to be set before the copy is moved into clone_children on the next line.
    copy->m_parameter = m_parameter;
    return qlslab::clone_children(*this, std::move(copy), pool);
}

bool f0_context_encoder::configure_children()
{
    if (m_children.size() != 7)
        return false;
    // Children are told apart by position alone, so this order has to match the order in which
    // they are stored. A child that comes back null makes the whole setup fail.
    m_phoneme_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 0);
    m_language_embedding = qlslab::child_as<hnni::layer_embedding>(*this, 1);
    m_note_bigru = qlslab::child_as<hnni::layer_bigru>(*this, 2);
    m_phoneme_bigru = qlslab::child_as<hnni::layer_bigru>(*this, 3);
    m_trunk = qlslab::child_as<hnni::module>(*this, 4);
    m_condition_head = qlslab::child_as<hnni::module>(*this, 5);
    m_frames_head = qlslab::child_as<hnni::module>(*this, 6);
    return m_phoneme_embedding && m_language_embedding && m_note_bigru && m_phoneme_bigru && m_trunk
           && m_condition_head && m_frames_head;
}

void f0_context_encoder::encode_phonemes(hnni::sequence& out, const std::vector<std::int32_t>& phoneme_ids)
{
    hnni::sequence ids;
    for (std::int32_t id : phoneme_ids) {
        // Ids travel as one-element float vectors because the embedding takes a sequence; a float
        // holds whole numbers exactly up to 16777216.
        ids.frames.push_back(m_backend->new_vector(1, false, false));
        ids.frames.back()->set(0, static_cast<float>(id));
    }
    ids.final = true;
    hnni::sequence embedded;
    m_phoneme_embedding->forward(&embedded, ids);
    m_phoneme_bigru->forward(&out, embedded);
}

void f0_context_encoder::encode(hnni::sequence& condition_out, hnni::sequence& frames_out,
                                const hnni::sequence& note_features, const std::vector<std::int32_t>& phoneme_ids,
                                const std::vector<std::int32_t>& note_frames,
                                const std::vector<std::int32_t>& phoneme_frames, const hnni::vector& style,
                                const std::vector<std::int32_t>& language_ids)
{
    const std::size_t frames = utterance_frames(note_frames, phoneme_frames);

    hnni::sequence notes;
    m_note_bigru->forward(&notes, note_features);
    hnni::sequence phonemes;
    encode_phonemes(phonemes, phoneme_ids);

    const int n = m_note_bigru->output_size();
    const int o = m_phoneme_bigru->output_size();
    const int r = style.size();
    const int p = m_language_embedding->dim();
    hnni::sequence assembled;
    // Frame layout: note output (n), phoneme output (o), 8 position values, style (r), language
    // row (p). With n 4, o 6, r 3 and p 2 the width is 23, and phonemes start at 4, position at
    // 10, style at 18 and language at 21. The offsets in the loops below repeat this layout and
    // must change with it.
    for (std::size_t f = 0; f < frames; ++f)
        assembled.frames.push_back(m_backend->new_vector(n + o + 8 + r + p, true, false));
    assembled.final = true;

    std::size_t f = 0;
    // The shorter list decides, so a count without an encoded note, or the reverse, is ignored.
    const std::size_t note_count = std::min(notes.frames.size(), note_frames.size());
    for (std::size_t k = 0; k < note_count; ++k)
        for (std::int32_t c = 0; c < note_frames[k] && f < frames; ++c, ++f)
            qlslab::copy_elements(*notes.frames[k], *assembled.frames[f], 0, n);

    std::vector<float> position(8, 0.0f);
    std::vector<std::int32_t> frame_languages;
    f = 0;
    const std::size_t phoneme_count = std::min({phonemes.frames.size(), phoneme_frames.size(), language_ids.size()});
    for (std::size_t k = 0; k < phoneme_count; ++k) {
        const std::int32_t c = phoneme_frames[k];
        for (std::int32_t j = 0; j < c && f < frames; ++j, ++f) {
            // Position within the phoneme from 0 to 1 inclusive: 5 frames give 0, 0.25, 0.5, 0.75
            // and 1. A single frame takes the middle, which also avoids dividing 0 by 0.
            const float x = c == 1 ? 0.5f : static_cast<float>(j) / static_cast<float>(c - 1);
            qlslab::cyclical_encoding(position, x);
            hnni::vector& frame = *assembled.frames[f];
            qlslab::copy_elements(*phonemes.frames[k], frame, n, o);
            for (int i = 0; i < 8; ++i)
                frame.set(n + o + i, position[static_cast<std::size_t>(i)]);
            // Pushed once per frame filled, so the index in this list equals the frame number.
            frame_languages.push_back(language_ids[k]);
        }
    }

    auto language = m_backend->new_vector(p, true, false);
    for (std::size_t i = 0; i < frames; ++i) {
        // When the phonemes end before the notes do, the lookup stops but the vector is reused, so
        // the remaining frames repeat the last language row. Style is written to every frame
        // regardless.
        if (i < frame_languages.size())
            lookup_row(*m_language_embedding, *language, frame_languages[i]);
        hnni::vector& frame = *assembled.frames[i];
        qlslab::copy_elements(style, frame, n + o + 8, r);
        qlslab::copy_elements(*language, frame, n + o + 8 + r, p);
    }

    hnni::sequence trunk;
    // The trunk runs once and both heads read the same result, which keeps their outputs based on
    // one shared encoding.
    m_trunk->forward(&trunk, assembled);
    m_condition_head->forward(&condition_out, trunk);
    m_frames_head->forward(&frames_out, trunk);
}

} // namespace qlx
