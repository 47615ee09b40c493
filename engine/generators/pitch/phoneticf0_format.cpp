/*
 * Turns notes into normalized feature vectors and frame counts, and network output back into
 * pitch. configure_children must succeed first, since it sets the phone sets and the normalizer
 * that the other methods use. Encoding sizes the output, writes four raw features per note and
 * normalizes them in place. The pitch sits in slot 2 of those features, and denormalization uses
 * the statistics of that same slot, so the two must change together.
 */
#include "engine/generators/pitch/phoneticf0_format.h"

#include "engine/generators/seeds/seed_hash.h"
#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/features/phoneset.h"
#include "engine/models/blocks/normalizers/normalizers.h"
#include "engine/models/blocks/registry/component_support.h"
#include "engine/models/blocks/registry/payload_reader.h"
#include "engine/synth/types/frame_period.h"
#include "engine/synth/types/score_records.h"

#include <cmath>

namespace qlx {

std::unique_ptr<hnni::component> phoneticf0_format::create(hnni::backend* owner, const unsigned char* data, int size,
                                                           int version)
{
    auto format = std::make_unique<phoneticf0_format>(owner);
    qlslab::payload_reader in(data, size);
    // Version 0 has no attribute size and leaves it at 0; every other version takes the 12-byte
    // layout. The reads run left to right, so the order of the conditions is the order of the
    // fields in the payload.
    if (version == 0) {
        if (size != 8 || !in.flag(format->m_use_phoneme_classes) || !in.f32(format->m_frame_period))
            return nullptr;
    } else if (size != 12 || !in.flag(format->m_use_phoneme_classes) || !in.i32(format->m_attribute_size)
               || !in.f32(format->m_frame_period)) {
        return nullptr;
    }
    return format;
}

// The normalizer pointer is not copied, because it belongs to the source's children;
// configure_children looks it up.
void phoneticf0_format::copy_fields_to(phoneticf0_format& copy) const
{
    copy.m_feature_size = m_feature_size;
    copy.m_attribute_size = m_attribute_size;
    copy.m_use_phoneme_classes = m_use_phoneme_classes;
    copy.m_frame_period = m_frame_period;
}

std::unique_ptr<phoneticf0_format> phoneticf0_format::blank_copy(hnni::backend* owner) const
{
    auto copy = std::make_unique<phoneticf0_format>(owner);
    copy_fields_to(*copy);
    return copy;
}

// Goes through the virtual blank_copy, so a subclass that overrides it gets a copy of its own type
// without replacing clone.
std::unique_ptr<hnni::component> phoneticf0_format::clone(const hnni::parameter_pool* pool) const
{
    return qlslab::clone_children(*this, blank_copy(clone_backend(pool)), pool);
}

bool phoneticf0_format::configure_children()
{
    // The period is checked here because frames_per_note divides by it without a test of its own.
    if (m_children.size() != 3 || !is_usable_frame_period(m_frame_period))
        return false;
    // Clearing first makes sure that no pointers from an earlier configuration remain in the list.
    m_languages.clear();
    auto* sets = qlslab::child_as<hnni::list>(*this, 0);
    if (!sets || !qlslab::collect_children<qlslab::phoneset>(*sets, m_languages) || m_languages.empty())
        return false;
    m_primary = qlslab::child_as<qlslab::phoneset>(*this, 1);
    if (!m_primary)
        return false;
    m_normalizer = qlslab::child_as<qlslab::meanstd_normalizer>(*this, 2);
    return m_normalizer != nullptr;
}

void phoneticf0_format::fit_note_vectors(hnni::sequence& out, std::size_t notes) const
{
    hnni::resize_vector_list(out.frames, m_backend, static_cast<int>(notes), m_feature_size);
}

// v must have room for at least four values. The values are raw; normalize_in_place has to follow
// once all notes are written.
void phoneticf0_format::write_base_features(hnni::vector& v, const api::f0_note& note)
{
    // The lyric "br" counts as silent whatever the note's kind.
    const bool silent = note.kind == silence || note.kind == trailing_rest || note.lyric == "br";
    v.set(0, silent ? 1.0f : 0.0f);
    v.set(1, note.kind == extension ? 1.0f : 0.0f);
    v.set(2, static_cast<float>(note.pitch));
    // The small addend keeps the logarithm finite at zero length, where it gives about -6.9. From
    // 4.999 s on the value stays at ln 5, which the formula also reaches at that point, so there
    // is no jump. A NaN duration fails the comparison and takes the capped value as well.
    v.set(3, note.duration < 4.999 ? static_cast<float>(std::log(note.duration + 0.001)) : 1.6094379f);
}

void phoneticf0_format::normalize_in_place(hnni::sequence& out) const
{
    m_normalizer->normalize_sequence(&out, out, false);
}

void phoneticf0_format::encode_notes(hnni::sequence& out, const std::vector<api::f0_note>& notes,
                                     const std::vector<std::string>&) const
{
    fit_note_vectors(out, notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
        write_base_features(*out.frames[i], notes[i]);
    normalize_in_place(out);
}

// Counts come from rounded boundaries: with a period of 0.005, two notes of 0.012 s end at frames
// 2 and 5 and get 2 and 3 frames.
void phoneticf0_format::frames_per_note(std::vector<std::int32_t>& counts, const std::vector<api::f0_note>& notes) const
{
    counts.resize(notes.size());
    float start = 0.0f;
    const double inv_d = 1.0 / static_cast<double>(m_frame_period);
    const float inv_f = 1.0f / m_frame_period;
    std::int32_t previous = 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double end = static_cast<double>(start) + notes[i].duration;
        const auto end_frame = saturate_round_to<std::int32_t>(end * inv_d);
        counts[i] = saturate_to<std::int32_t>(static_cast<double>(end_frame) - static_cast<double>(previous));
        start = static_cast<float>(end);
        // Recomputed from the single-precision start instead of taken from end_frame. Close to
        // half a frame the two can round differently, so replacing this with end_frame could
        // change the counts.
        previous = saturate_round_to<std::int32_t>(static_cast<double>(start * inv_f));
    }
}

qlslab::phoneset* phoneticf0_format::select_phoneset(const std::string& language) const
{
    return phoneset_for(language);
}

std::int32_t phoneticf0_format::phoneme_index(std::string& phoneme, const std::string& language) const
{
    const qlslab::phoneset* set = select_phoneset(language);
    // The mapping comes first because both lookups below take the mapped name. The flag then
    // decides whether the row stands for the phoneme's class or for the phoneme itself.
    phoneme = set->mapped_name(phoneme);
    if (m_use_phoneme_classes)
        return set->class_index_of(phoneme, "silence");
    return set->index_of(phoneme, "sil");
}

bool phoneticf0_format::is_vowel(const std::string& phoneme, const std::string& language) const
{
    // Unlike phoneme_index, this does not call mapped_name and passes the name on as given.
    const std::string c = select_phoneset(language)->phoneme_class(phoneme, "silence");
    return c == "vowel" || c == "diphthong";
}

void phoneticf0_format::denormalize_pitch(hnni::sequence& out, const hnni::sequence& in) const
{
    // The width is taken from the first frame and used for all, so every frame must have that
    // width. Reading it before the resize matters when out and in are the same sequence.
    const int m = in.frames.empty() ? 1 : in.frames.front()->size();
    hnni::resize_vector_list(out.frames, m_backend, static_cast<int>(in.frames.size()), m);
    if (in.frames.empty() || m < 1)
        return;
    for (std::size_t k = 0; k < in.frames.size(); ++k)
        for (int j = 0; j < m; ++j)
            out.frames[k]->set(j, denormalize_pitch_value(in.frames[k]->get(j)));
}

float phoneticf0_format::denormalize_pitch_value(float x) const
{
    // Index 2 is the slot where write_base_features puts the pitch.
    return m_normalizer->denormalize_value(2, x);
}

// The lyric "la" at pitch 60 gives "la_60", and an extension at that pitch gives "_l_60". Kinds
// outside the listed ones share "_o" whatever their pitch, so transposing them leaves their key
// alone. Changing any of these spellings changes the seeds drawn from them.
std::string note_seed_key(const api::f0_note& note)
{
    switch (note.kind) {
    case lyric_text:
    case phoneme_text:
        return note.lyric + "_" + decimal(note.pitch);
    case extension:
        return "_l_" + decimal(note.pitch);
    case next_syllable:
        return "_s_" + decimal(note.pitch);
    default:
        return "_o";
    }
}

} // namespace qlx
