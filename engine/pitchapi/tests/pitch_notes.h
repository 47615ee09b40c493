#pragma once
// Note records for the pitch-model tests.

#include "engine/generators/pitch/f0_note.h"

#include <string>
#include <vector>

namespace pitchapi_test {

inline qlx::api::f0_note make_note(double duration, std::int32_t pitch, std::int32_t kind = qlx::phoneme_text,
                                   std::string lyric = "a")
{
    qlx::api::f0_note n;
    n.duration = duration;
    n.pitch = pitch;
    n.kind = kind;
    n.lyric = std::move(lyric);
    return n;
}

inline qlx::api::f0_note rest(double duration, std::int32_t pitch = 60)
{
    return make_note(duration, pitch, qlx::silence, "sil");
}

// Transitions without depth or shift, and no vibrato.
inline qlx::api::f0_note plain(qlx::api::f0_note n)
{
    n.transition_offset = 0.0;
    n.depth_left = 0.0;
    n.depth_right = 0.0;
    n.vibrato_depth = 0.0;
    return n;
}

} // namespace pitchapi_test

namespace pitchapi_test {

// Sixteen records as the automatic pitch tools send them: rests around the phrase and one inside
// it, a continuation note, and vibrato on the long notes. Sung notes cycle through `lyrics`.
inline std::vector<qlx::api::f0_note> phrase16(const std::vector<std::string>& lyrics = {"a"})
{
    const std::int32_t pitches[] = {60, 62, 64, 65, 67, 65, 64, 62, 60, 60, 67, 69, 71, 72};
    std::vector<qlx::api::f0_note> notes{rest(0.5)};
    std::size_t sung = 0;
    for (std::size_t i = 0; i < std::size(pitches); ++i) {
        if (i == 7) {
            notes.push_back(rest(0.2));
            continue;
        }
        if (i == 9) {
            notes.push_back(make_note(0.15, pitches[i], qlx::extension, "-"));
            continue;
        }
        auto n = make_note(i % 4 == 3 ? 0.6 : 0.25, pitches[i], qlx::phoneme_text, lyrics[sung++ % lyrics.size()]);
        n.vibrato_depth = i % 4 == 3 ? 0.4 : 0.0;
        notes.push_back(n);
    }
    notes.push_back(rest(0.5));
    return notes;
}

} // namespace pitchapi_test
