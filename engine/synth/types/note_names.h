#pragma once
// Note names ("C4", "a#3") and note frequencies. Stateless; any thread.

#include <cstdint>
#include <string>

namespace qlx {

// MIDI note number of a two- or three-character name with the octave digit last; -1 when malformed.
std::int32_t parse_note_name(const std::string& name);
// "C4" for 60, "C#4" for 61; n must not be negative.
std::string note_to_name(std::int32_t n);
// 440 * 2^((n - 69) / 12), in single precision.
float note_to_hz(std::int32_t n);

} // namespace qlx
