#include "formats/Utf8Text.h"

#include <utf8.h>

#include <cstring>
#include <limits>
#include <vector>

namespace Utf8Text
{
std::optional<std::string_view> wellFormedPart (std::string_view bytes)
{
    // An empty view may point nowhere, which memchr must not be given.
    if (bytes.empty())
        return std::string_view();
    // Bytes after a zero byte would be kept in the string without ever being checked.
    if (const auto* end = static_cast<const char*> (std::memchr (bytes.data(), 0, bytes.size())))
        bytes = bytes.substr (0, (size_t) (end - bytes.data()));
    if (bytes.empty())
        return std::string_view();
    // The framework's own check lets an overlong zero through, and that is exactly what overruns.
    if (bytes.size() > (size_t) std::numeric_limits<int>::max() || ! utf8::is_valid (bytes.begin(), bytes.end()))
        return std::nullopt;
    return bytes;
}

std::optional<juce::String> decode (std::string_view bytes)
{
    const auto part = wellFormedPart (bytes);
    if (! part)
        return std::nullopt;
    return part->empty() ? juce::String() : juce::String::fromUTF8 (part->data(), (int) part->size());
}

bool isWellFormed (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto size = std::strlen (raw);
    return size <= (size_t) std::numeric_limits<int>::max() && utf8::is_valid (raw, raw + size);
}

juce::String decodeLeniently (std::string_view bytes)
{
    if (auto text = decode (bytes))
        return *text;
    std::vector<juce::juce_wchar> characters;
    characters.reserve (bytes.size() + 1);
    for (const auto byte : bytes)
        characters.push_back (juce::CharacterFunctions::getUnicodeCharFromWindows1252Codepage ((juce::uint8) byte));
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}
} // namespace Utf8Text
