#pragma once
// The note-level format of the fourth-generation pitch models: one normalized six-value row
// and a frame count per note, and normalized model output back to MIDI semitones. Holds the
// model's language phone sets and frame period. One thread at a time.

#include "engine/inference/component.h"
#include "engine/models/blocks/features/note.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qlslab {

class maxmin_normalizer;
class phoneset;

// rest, kind one, vowel, phoneme count, pitch, log duration.
inline constexpr int f0_rest_feature = 0;
inline constexpr int f0_pitch_feature = 4;
inline constexpr int f0_note_feature_count = 6;
void f0_note_features(const phoneset& set, std::vector<float>& row, const note& n);

class foldedf0_format : public hnni::component {
public:
    foldedf0_format(hnni::backend* owner, std::int32_t feature_count, std::int32_t language_count, float frame_period,
                    float pitch_margin);
    // Version 1 reads the language count (a float) from a fourth word.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size,
                                                   int version);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // One phone set per language, then a min/max normalizer covering the six features.
    bool configure_children() override;

    void make_features(hnni::sequence* features, std::vector<int>& frame_counts, const std::vector<note>& notes) const;
    // out gets one MIDI pitch per normalized value of in; out may be in.
    void decode(std::vector<std::unique_ptr<hnni::vector>>& out, const std::vector<std::unique_ptr<hnni::vector>>& in) const;
    bool select_language(const std::string& first, const std::string& second);
    phoneset* find_phoneset(const std::string& first, const std::string& second) const;

    std::int32_t m_feature_count;
    std::int32_t m_language_count;
    float m_frame_period;
    float m_pitch_margin;
    std::vector<phoneset*> m_phonesets;
    maxmin_normalizer* m_normalizer = nullptr;
    phoneset* m_current = nullptr;

private:
    // The pitch range widened by the margin on either side.
    void pitch_range(float& lo, float& hi) const;
};

} // namespace qlslab
