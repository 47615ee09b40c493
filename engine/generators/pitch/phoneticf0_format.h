#pragma once
// Feature format of the gen5 and distilled pitch models: per-note feature vectors, note frame
// counts, phoneme embedding indices by language, and the way back from normalized network
// output to pitch units. Read-only after loading; one thread at a time per call.

#include "engine/models/families/base/multilingual_format.h"
#include "engine/generators/pitch/f0_note.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlslab {
class meanstd_normalizer;
}

namespace qlx {

class phoneticf0_format : public qlslab::multilingual_format {
public:
    using qlslab::multilingual_format::multilingual_format;
    // Version 0: 8 bytes (classes flag, frame period); version 1: 12 bytes (classes flag,
    // attribute size, frame period). Null for any other size.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // A list of phone sets (at least one), the default phone set, the mean/std normalizer.
    bool configure_children() override;

    // One normalized feature vector of feature_size values per note; languages holds one
    // language per note and is ignored by this format.
    virtual void encode_notes(hnni::sequence& out, const std::vector<api::f0_note>& notes,
                              const std::vector<std::string>& languages) const;
    // Frames of each note, every note boundary rounded to a whole frame.
    void frames_per_note(std::vector<std::int32_t>& counts, const std::vector<api::f0_note>& notes) const;
    qlslab::phoneset* select_phoneset(const std::string& language) const;
    // The embedding row of a phoneme; phoneme is overwritten with its mapped name.
    std::int32_t phoneme_index(std::string& phoneme, const std::string& language) const;
    bool is_vowel(const std::string& phoneme, const std::string& language) const;
    // out gets the pitch statistics' inverse of every value of in; out may be in.
    void denormalize_pitch(hnni::sequence& out, const hnni::sequence& in) const;
    float denormalize_pitch_value(float x) const;

    std::int32_t m_feature_size = 4;
    std::int32_t m_attribute_size = 0;
    bool m_use_phoneme_classes = false;
    float m_frame_period = 0.005f;
    qlslab::meanstd_normalizer* m_normalizer = nullptr;

protected:
    // The copy's fields without children; subclasses add their own.
    virtual std::unique_ptr<phoneticf0_format> blank_copy(hnni::backend* owner) const;
    void copy_fields_to(phoneticf0_format& copy) const;
    // Sizes out to one vector of feature_size values per note.
    void fit_note_vectors(hnni::sequence& out, std::size_t notes) const;
    // Writes the four base features of a note into v.
    static void write_base_features(hnni::vector& v, const api::f0_note& note);
    void normalize_in_place(hnni::sequence& out) const;
};

// The text from which a pitch run seeds a note's draws.
std::string note_seed_key(const api::f0_note& note);

} // namespace qlx
