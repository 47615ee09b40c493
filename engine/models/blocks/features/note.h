#pragma once
// The score note read by the pitch, duration and note-bend models: duration, MIDI pitch with
// its frequency, a kind (0 rest, 1 and 2 sounding) and the phonemes with one language tag each.
// A plain value; any thread.

#include <string>
#include <vector>

namespace qlslab {

struct note {
    // A note of kind 0 gets the single phoneme "sil"; other kinds start without phonemes.
    note(int pitch, int kind, float duration);
    // Kind 2 with a copy of phonemes and one empty language tag per phoneme.
    note(int pitch, const std::vector<std::string>& phonemes, float duration);

    // Kind 0, no phonemes, or the single phoneme "sil" or "pau".
    bool is_silent() const;

    float duration;
    int pitch;
    float frequency;
    int kind;
    std::vector<std::string> phonemes;
    std::vector<std::string> languages;
};

// Single-precision sum of the durations in list order.
float total_duration(const std::vector<note>& notes);

} // namespace qlslab
