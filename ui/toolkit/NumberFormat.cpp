/*
 * Walks a pattern once, copying ordinary characters and replacing each recognised "%" or "$"
 * placeholder with the value. The two readers take the cursor by reference and share a contract:
 * on success they return text and move past the placeholder, otherwise they return an empty string
 * and leave the cursor alone. The caller then prints the bare sign and carries on behind it.
 * Inserted text is not scanned again.
 */
#include "ui/toolkit/NumberFormat.h"

#include <cstdio>

namespace
{
constexpr int maxWidth = 64;
constexpr int maxPrecision = 17;

juce::String printValue (const char* conversion, double value)
{
    // Large values can need over 300 digits in "f" form; snprintf cuts the text to the buffer and
    // still terminates it.
    char buffer[160];
    std::snprintf (buffer, sizeof (buffer), conversion, value);
    return juce::String::fromUTF8 (buffer);
}

// A digit run starting at `at`, at most two digits long; -1 when there is none.
int readNumber (juce::String::CharPointerType& at)
{
    // Stays -1 without a digit, which tells a missing number from a zero. A third digit is left
    // for the caller to see.
    int number = -1;
    for (int digits = 0; digits < 2 && at.isDigit(); ++digits)
        number = juce::jmax (number, 0) * 10 + (int) (at.getAndAdvance() - '0');
    return number;
}

// A printf conversion for one double at `at` (just past the '%'); empty, and `at` unmoved,
// when the text there is not one.
juce::String readPrintfConversion (juce::String::CharPointerType& at, double value)
{
    auto cursor = at;
    juce::String flags;
    while (*cursor == '-' || *cursor == '+' || *cursor == ' ' || *cursor == '0' || *cursor == '#')
        flags << juce::String::charToString (cursor.getAndAdvance());
    const auto width = readNumber (cursor);
    int precision = -1;
    if (*cursor == '.')
    {
        ++cursor;
        // A point without digits means precision 0, as in printf.
        precision = juce::jmax (0, readNumber (cursor));
    }
    const auto kind = *cursor;
    // A digit left here is the third of a width or precision, so the whole conversion is refused.
    if (flags.length() > 5 || cursor.isDigit() || juce::String ("feEgG").indexOfChar (kind) < 0)
        return {};
    ++cursor;
    at = cursor;

    // Rebuilds the conversion from the checked parts instead of passing on the pattern: "%080.20f"
    // becomes "%064.17f".
    juce::String conversion ("%" + flags);
    if (width >= 0)
        conversion << juce::jmin (width, maxWidth);
    if (precision >= 0)
        conversion << "." << juce::jmin (precision, maxPrecision);
    conversion << juce::String::charToString (kind);
    return printValue (conversion.toRawUTF8(), value);
}

// "$1" with an optional ".00…f": the value with as many decimals as zeros.
juce::String readPlaceholder (juce::String::CharPointerType& at, double value)
{
    auto cursor = at;
    if (*cursor != '1')
        return {};
    ++cursor;
    auto decimals = -1;
    if (*cursor == '.')
    {
        // Looks ahead on a copy: "$1.00f" gives two decimals, while "$1.5f" prints the value
        // plainly and leaves ".5f" as text.
        auto zeros = cursor + 1;
        int count = 0;
        while (*zeros == '0' && count <= maxPrecision)
            ++zeros, ++count;
        if (*zeros == 'f')
        {
            decimals = count;
            cursor = zeros + 1;
        }
    }
    at = cursor;
    return decimals >= 0 ? printValue (("%." + juce::String (decimals) + "f").toRawUTF8(), value) : juce::String (value);
}
} // namespace

juce::String NumberFormat::format (const juce::String& pattern, double value)
{
    juce::String text;
    for (auto at = pattern.getCharPointer(); ! at.isEmpty();)
    {
        const auto c = at.getAndAdvance();
        if (c == '%' && *at == '%')
        {
            ++at;
            text << "%";
            continue;
        }
        if (c == '%' || c == '$')
        {
            const auto placed = c == '%' ? readPrintfConversion (at, value) : readPlaceholder (at, value);
            if (placed.isNotEmpty())
            {
                text << placed;
                continue;
            }
        }
        text << juce::String::charToString (c);
    }
    return text;
}
