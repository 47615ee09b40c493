#include "formats/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <string>

namespace
{
// Enough digits to round any decimal to the nearest double; a digit dropped after them only
// matters for being zero or not.
constexpr size_t keptDigits = 800;
// Beyond this decimal exponent every nonzero value overflows or underflows a double.
constexpr int64_t exponentBeyondDouble = 400;

bool isDecimalDigit (char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

namespace NumberText
{
Prefix read (std::string_view text)
{
    size_t i = 0;
    const auto n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';

    // The value is 0.<significant> x 10^exponent, the significant digits starting with a nonzero one.
    std::string significant;
    bool droppedNonZero = false;
    int64_t exponent = 0;
    size_t digitsSeen = 0;
    const auto takeDigit = [&] (char digit, bool beforePoint) {
        ++digitsSeen;
        if (significant.empty() && digit == '0')
        {
            exponent -= beforePoint ? 0 : 1;
            return;
        }
        if (significant.size() < keptDigits)
            significant += digit;
        else
            droppedNonZero = droppedNonZero || digit != '0';
        exponent += beforePoint ? 1 : 0;
    };

    for (; i < n && isDecimalDigit (text[i]); ++i)
        takeDigit (text[i], true);
    if (i < n && text[i] == '.')
        for (++i; i < n && isDecimalDigit (text[i]); ++i)
            takeDigit (text[i], false);
    if (digitsSeen == 0)
        return {};

    if (i < n && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        bool negativeExponent = false;
        if (j < n && (text[j] == '-' || text[j] == '+'))
            negativeExponent = text[j++] == '-';
        if (j < n && isDecimalDigit (text[j]))
        {
            // Saturated only beyond what the digits' position can take back: no text holds more
            // digits than bytes.
            const auto saturation = (int64_t) n + exponentBeyondDouble;
            int64_t written = 0;
            for (; j < n && isDecimalDigit (text[j]); ++j)
                written = std::min<int64_t> (written * 10 + (text[j] - '0'), saturation);
            exponent += negativeExponent ? -written : written;
            i = j;
        }
    }

    const auto sign = negative ? -1.0 : 1.0;
    if (significant.empty() || exponent < -exponentBeyondDouble)
        return { sign * 0.0, i };
    if (exponent > exponentBeyondDouble)
        return { sign * std::numeric_limits<double>::infinity(), i };

    if (droppedNonZero)
        significant += '1';
    const auto normalised = "0." + significant + "e" + std::to_string (exponent);
    double value = 0.0;
    if (std::from_chars (normalised.data(), normalised.data() + normalised.size(), value).ec == std::errc::result_out_of_range)
        value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return { sign * value, i };
}

double toDouble (const juce::String& text)
{
    const std::string_view bytes (text.getCharPointer().findEndOfWhitespace().getAddress());
    // The framework's words for the values no digits can write.
    const auto negative = bytes.substr (0, 1) == "-";
    const auto unsignedPart = bytes.substr (negative || bytes.substr (0, 1) == "+" ? 1 : 0);
    const auto startsWithWord = [&] (std::string_view word) {
        return unsignedPart.size() >= word.size()
               && std::equal (word.begin(), word.end(), unsignedPart.begin(), [] (char w, char c) { return w == (c | 0x20); });
    };
    if (startsWithWord ("nan"))
        return std::numeric_limits<double>::quiet_NaN();
    if (startsWithWord ("inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return read (bytes).value;
}
} // namespace NumberText
