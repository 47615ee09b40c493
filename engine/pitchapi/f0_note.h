#pragma once
// One note of a pitch request, as the pitch generators read it (and, for rap notes, write
// back the intonation and tone targets they measured). A plain value.

#include <cstdint>
#include <limits>
#include <string>

namespace qlx::api {

struct f0_note {
    double duration = 0.0; // seconds
    std::string lyric;
    std::int32_t pitch = 60; // MIDI note number
    std::int32_t kind = 0;   // the engine's note kinds
    double note_strength = 0.0;
    bool has_note_strength = false;
    std::int32_t note_seed = 0;
    bool has_note_seed = false;
    bool is_rap = false;
    std::string rap_accent; // filled only for rap notes
    // NaN when the note has no target.
    double rap_intonation = std::numeric_limits<double>::quiet_NaN();
    double rap_tone = std::numeric_limits<double>::quiet_NaN();
};

} // namespace qlx::api
