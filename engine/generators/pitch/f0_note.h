#pragma once
// One note of a pitch request. The pitch models read its timing, pitch and kind; the note
// baseline reads its transition and vibrato values, which the first-generation model writes and
// the others clear; the generators write back the intonation and tone targets of rap notes.
// A plain value.

#include "engine/synth/types/score_records.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace qlx::api {

struct f0_note {
    double duration = 0.0; // seconds; notes follow each other without gaps
    std::string lyric;     // lyric text (kind 0) or phoneme names separated by spaces (kind 1)
    std::string expression_group;
    std::int32_t pitch = 60; // MIDI note number
    double jitter = 1.0;
    std::int32_t take_seed = 0;
    double take_variation = 1.0;
    std::int32_t kind = 0; // the engine's note kinds (qlx::note_kind)
    std::vector<note_item> phoneme_units;
    std::vector<named_value> named_values;

    // Transition into and out of the note, and its vibrato.
    double transition_offset = 0.0; // seconds the transition centre lies before the onset
    double depth_left = 0.8;        // semitones of overshoot after the transition in
    double depth_right = 0.4;       // semitones of overshoot before the transition out
    double time_left = 0.1;         // seconds, width of the transition in
    double time_right = 0.1;        // seconds, width of the transition out
    double vibrato_start = 0.2;     // seconds after the onset
    double vibrato_fade_in = 0.25;
    double vibrato_fade_out = 0.15;
    double vibrato_depth = 0.5; // semitones, peak
    double vibrato_rate = 5.0;  // hertz

    double note_strength = 0.0; // the note's own expressiveness, 0 to 1
    bool has_note_strength = false;
    std::int32_t note_seed = 0;
    bool has_note_seed = false;
    bool is_rap = false;
    std::string rap_accent; // filled only for rap notes
    // NaN when the note has no target.
    double rap_intonation = std::numeric_limits<double>::quiet_NaN();
    double rap_tone = std::numeric_limits<double>::quiet_NaN();

    // With `sung` set, `voiced` and `phoneme_count` replace what the first-generation models
    // would derive from the kind and the lyric.
    bool sung = false;
    bool voiced = false;
    std::int32_t phoneme_count = 0;

    // The engine note this record carries.
    note engine_note() const
    {
        return note{duration, lyric, expression_group, pitch, jitter, take_seed, take_variation, kind, phoneme_units,
                    named_values};
    }
};

// Rests for the baseline and the intonation correction; leading rests count as notes there.
inline bool is_plain_rest(const f0_note& n)
{
    return n.kind == silence || n.kind == trailing_rest;
}

} // namespace qlx::api
