/*
 * Converts between note names, MIDI numbers and frequencies by counting semitones, twelve to an
 * octave.
 */
#include "engine/synth/types/note_names.h"

#include <cmath>

namespace qlx {

std::int32_t parse_note_name(const std::string& name)
{
    if (name.size() != 2 && name.size() != 3)
        return -1;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    const char letter = lower(name.front());
    const char octave = name.back();
    if (letter < 'a' || letter > 'g' || octave < '0' || octave > '9')
        return -1;
    // Indexed from A, while octaves begin at C, hence 9 and 11 come first.
    static constexpr std::int32_t semitones[] = {9, 11, 0, 2, 4, 5, 7};
    // "C4" gives 0 + 5 * 12 = 60, and "a#3" gives 9 + 4 * 12 + 1 = 58.
    std::int32_t note = semitones[letter - 'a'] + (octave - '0' + 1) * 12;
    if (name.size() == 3)
        note += lower(name[1]) == '#' || lower(name[1]) == 's' ? 1 : -1;
    return note;
}

std::string note_to_name(std::int32_t n)
{
    static const char* const names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return names[n % 12] + std::to_string(n / 12 - 1);
}

float note_to_hz(std::int32_t n)
{
    // The factor is 1/12: note 81 lies 12 above 69 and gives 880 Hz.
    return 440.0f * std::pow(2.0f, static_cast<float>(n - 69) * 0.083333336f);
}

} // namespace qlx
