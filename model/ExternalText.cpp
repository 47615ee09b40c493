/*
 * Turns raw bytes into a juce::String in two tries, strict UTF-8 first and one character per byte
 * otherwise.
 */
#include "model/ExternalText.h"

#include <utf8.h>

#include <cstring>
#include <vector>

namespace ExternalText
{
bool isWellFormedUtf8 (const char* bytes, size_t size)
{
    return utf8::is_valid (bytes, bytes + size);
}

juce::String decode (const char* bytes, size_t size)
{
    if (bytes == nullptr)
        return {};
    // Cut before validation, so damage behind the first zero cannot push the text onto the
    // fallback.
    if (const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size)))
        size = (size_t) (zero - bytes);
    if (size == 0)
        return {};
    if (size <= (size_t) std::numeric_limits<int>::max() && isWellFormedUtf8 (bytes, size))
        return juce::String::fromUTF8 (bytes, (int) size);

    std::vector<juce::juce_wchar> characters;
    characters.reserve (size + 1);
    for (size_t i = 0; i < size; ++i)
        characters.push_back (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((uint8_t) bytes[i]));
    // The UTF-32 pointer carries no length: the string ends at this zero.
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
} // namespace ExternalText
