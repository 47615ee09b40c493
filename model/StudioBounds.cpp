/*
 * Builds the messages about bounds, and recognises them again by a phrase they share.
 */
#include "model/StudioBounds.h"

#include <utility>

namespace
{
// Both exceeded and isExcess use this phrase, so a message is recognised only while it holds these
// exact words.
const juce::String boundPhrase { " the studio's bound of " };

juce::String grouped (juce::int64 number)
{
    const auto text = juce::String (number);
    const auto sign = text.startsWithChar ('-') ? 1 : 0;
    auto digits = text.substring (sign);
    // Works from the right, so a comma never shifts the places still to come: 1234567 becomes
    // 1234,567, then 1,234,567.
    for (int i = digits.length() - 3; i > 0; i -= 3)
        digits = digits.substring (0, i) + "," + digits.substring (i);
    return text.substring (0, sign) + digits;
}
} // namespace

juce::String StudioBounds::exceeded (const juce::String& subject, const juce::String& amount, bool wouldExceed)
{
    return subject + (wouldExceed ? " would exceed" : " exceeds") + boundPhrase + amount;
}

juce::String StudioBounds::count (juce::int64 number, const juce::String& unit)
{
    return grouped (number) + " " + unit;
}

juce::String StudioBounds::bytes (juce::int64 number)
{
    constexpr juce::int64 kilo = 1024, mega = kilo * kilo, giga = mega * kilo;
    // Largest unit first, and only if it divides evenly: 1048576 gives "1 MB", but 1536 stays
    // "1,536 bytes".
    for (const auto& [size, unit] : { std::pair { giga, "GB" }, std::pair { mega, "MB" }, std::pair { kilo, "KB" } })
        if (number >= size && number % size == 0)
            return count (number / size, unit);
    return count (number, "bytes");
}

bool StudioBounds::isExcess (const juce::String& message)
{
    return message.contains (boundPhrase);
}
