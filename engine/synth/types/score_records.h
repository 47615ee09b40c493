#pragma once
// The score an engine is fed and hands back: notes with per-phoneme details, time-stamped
// control points, and the segments (a note with its phonemes and their durations) that come out
// of phoneme conversion. Plain values that own their strings and lists; any thread may use its own.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace qlx {

enum note_kind : std::int32_t {
    lyric_text = 0,     // a lyric the language front end converts
    phoneme_text = 1,   // phoneme names separated by single spaces
    silence = 2,
    extension = 3,      // continues the previous note's syllable
    next_syllable = 4,  // sings the next syllable left over from the note before
    leading_rest = 5,   // 0.5 s at pitch 60 in front of the score
    trailing_rest = 6,  // 0.1 s at pitch 60 at its end
};

struct note_item {
    double duration_scale = 1.0;
    std::int32_t alt = 0;
    double strength = 1.0;
    std::string language; // empty: the engine's own language
    std::string phoneset;
};

struct named_value {
    std::string name;
    double value = 0.0;
};

struct note {
    double duration = 0.0; // seconds; an engine accepts only positive durations
    std::string text;
    std::string expression_group;
    std::int32_t pitch = 60; // MIDI note number
    double jitter = 1.0;
    std::int32_t seed = 0;
    double expressiveness = 1.0;
    std::int32_t kind = phoneme_text;
    std::vector<note_item> items;
    std::vector<named_value> named_values;
    // Its leading consonants sing within it instead of before it: nothing before it is heard.
    bool onset_inside = false;
};

struct control_point {
    // The values control-point sampling gives when no point is queued.
    static constexpr std::array<double, 6> neutral {300.0, 0.0, 1.0, 1.0, 1.0, 1.0};

    double time = 0.0; // seconds, never negative
    std::array<double, 6> params = neutral;
    std::unordered_map<std::string, double> named;
};

struct note_segment {
    note source;
    std::vector<std::string> phonemes;
    std::vector<double> timings; // seconds per phoneme, once the voice engine filled them
    std::int32_t borrowed = 0;   // phonemes at the end taken from the next segment's onset
};

// A running time in seconds added up note by note with compensated summation, so long scores
// keep their precision.
class kahan_accumulator {
public:
    explicit kahan_accumulator(double x = 0.0) { set(x); }
    void set(double x)
    {
        sum = x;
        compensation = 0.0;
    }
    double add(double x);

    double sum = 0.0;
    double compensation = 0.0;
};

} // namespace qlx
