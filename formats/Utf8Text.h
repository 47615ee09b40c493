// Bytes from outside the studio (a socket, a file, a drop, a voice package) become text here and
// nowhere else: the framework's strings trust their bytes to be well-formed UTF-8, and stepping
// over a broken sequence reads past the end of the buffer. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string_view>

namespace Utf8Text
{
// The text when the bytes are well-formed UTF-8, else nothing. A zero byte ends the text.
std::optional<juce::String> decode (std::string_view bytes);
// The bytes decode makes its text of (those before a zero byte) when they are well-formed UTF-8,
// else nothing: for a reader that takes well-formed text as it lies, without a copy.
std::optional<std::string_view> wellFormedPart (std::string_view bytes);
// False for a string that the framework built from unchecked bytes (its file drops do): such a
// string must go no further.
bool isWellFormed (const juce::String& text);
// Well-formed UTF-8 as it is; anything else read as Windows-1252, as older text files are.
juce::String decodeLeniently (std::string_view bytes);
} // namespace Utf8Text
