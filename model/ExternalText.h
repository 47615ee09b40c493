// Text that arrives as bytes from outside the program: voice files, language data, files, sockets.
// The framework sizes a string by its characters and copies its bytes, so bytes that are not
// well-formed UTF-8 (an overlong zero above all) overrun the string's buffer; every such byte
// string becomes a juce::String through here. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace ExternalText
{
// True when the bytes are well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool isWellFormedUtf8 (const char* bytes, size_t size);

// The bytes up to the first zero byte: as UTF-8 when well-formed, else each byte as its
// Windows-1252 character, so that damaged text stays readable and never overruns.
juce::String decode (const char* bytes, size_t size);
inline juce::String decode (const std::string& bytes) { return decode (bytes.data(), bytes.size()); }
} // namespace ExternalText
