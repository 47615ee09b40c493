#include "render/runtimes/DatabaseVersionNumber.h"

#include <cstdlib>
#include <limits>

namespace
{
// The C library's base-10 reading: white space and a sign first, digits until the first other
// character, 0 without digits; clamped to the 32-bit range.
int32_t versionLeadingInteger (const juce::String& text)
{
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return (int32_t) juce::jlimit<long long> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), value);
}

// '.' sorts after every letter.
int versionSeparatorRank (char separator) { return separator == '.' ? 256 : (unsigned char) separator; }
} // namespace

juce::String DatabaseVersionNumber::toString() const
{
    juce::String text (major);
    if (separator != '.' || minor > 0)
        text << juce::String::charToString ((juce::juce_wchar) (unsigned char) separator) << minor;
    return text;
}

DatabaseVersionNumber DatabaseVersionNumber::fromString (const juce::String& text)
{
    const auto at = text.indexOfAnyOf ("ab.");
    if (at < 0)
        return { versionLeadingInteger (text), '.', 0 };
    return { versionLeadingInteger (text.substring (0, at)), (char) text[at], versionLeadingInteger (text.substring (at + 1)) };
}

bool DatabaseVersionNumber::operator< (const DatabaseVersionNumber& other) const noexcept
{
    if (major != other.major)
        return major < other.major;
    if (separator != other.separator)
        return versionSeparatorRank (separator) < versionSeparatorRank (other.separator);
    return minor < other.minor;
}
