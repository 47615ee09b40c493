/*
 * Turns notes into per-note vectors of ten features: the values the base format writes, a rap flag
 * at index 4 and a one-hot tone at indices 5 to 9. A loader reaches the class through its
 * registered tag, and the factory behind that tag reads two fields from the payload and then
 * switches the tone features on. An object built directly has them off until the flag is set.
 */
#include "engine/generators/pitch/phoneticf0_format_v3.h"

#include "engine/generators/registry/tag_registration.h"
#include "engine/models/blocks/registry/payload_reader.h"

namespace qlx {

phoneticf0_format_v3::phoneticf0_format_v3(hnni::backend* owner) : phoneticf0_format(owner)
{
    m_feature_size = 10;
}

void phoneticf0_format_v3::attach_handler(hnni::loader& target)
{
    register_tag(target, "_ff0p3a", create);
}

std::unique_ptr<hnni::component> phoneticf0_format_v3::create(hnni::backend* owner, const unsigned char* data,
                                                              int size)
{
    auto format = std::make_unique<phoneticf0_format_v3>(owner);
    qlslab::payload_reader in(data, size);
    if (size != 8 || !in.flag(format->m_use_phoneme_classes) || !in.f32(format->m_frame_period))
        return nullptr;
    format->m_use_tone_features = true;
    return format;
}

std::unique_ptr<phoneticf0_format> phoneticf0_format_v3::blank_copy(hnni::backend* owner) const
{
    auto copy = std::make_unique<phoneticf0_format_v3>(owner);
    copy_fields_to(*copy);
    // The tone flag is declared in this class, not in the base, so it is carried over separately.
    copy->m_use_tone_features = m_use_tone_features;
    return copy;
}

void phoneticf0_format_v3::encode_notes(hnni::sequence& out, const std::vector<api::f0_note>& notes,
                                        const std::vector<std::string>& languages) const
{
    fit_note_vectors(out, notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        hnni::vector& v = *out.frames[i];
        const api::f0_note& note = notes[i];
        v.zero();
        write_base_features(v, note);
        v.set(4, note.is_rap ? 1.0f : 0.0f);
        const bool toned = i < languages.size() && !note.rap_accent.empty() && m_use_tone_features
                           && languages[i].find("mandarin") != std::string::npos;
        // Accent "2" sets index 5 + ('2' - '1') = 6. An accent of more than one character, or
        // outside 1 to 5, adds no tone.
        if (toned && note.rap_accent.size() == 1 && note.rap_accent[0] >= '1' && note.rap_accent[0] <= '5')
            v.set(5 + (note.rap_accent[0] - '1'), 1.0f);
    }
    normalize_in_place(out);
}

} // namespace qlx
