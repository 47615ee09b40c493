#pragma once
// Note records for the pitch-model tests.

#include "engine/pitchapi/f0_note.h"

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
