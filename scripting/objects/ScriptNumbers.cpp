/*
 * Converts script values to the integers and floating-point numbers native code stores, answering
 * an empty optional when a value does not fit. Doubles and texts pass through a double that is
 * tested before the cast, while other values go straight to 64 bits, so large integers keep their
 * low digits.
 */
#include "scripting/objects/ScriptNumbers.h"

#include "formats/NumberText.h"

#include <cmath>
#include <limits>

namespace ScriptNumbers
{
namespace
{
double asDouble (const juce::var& value)
{
    return value.isString() ? NumberText::toDouble (value.toString()) : (double) value;
}
} // namespace

std::optional<int64_t> toInteger (const juce::var& value, int64_t lowest, int64_t highest)
{
    int64_t whole = 0;
    if (value.isDouble() || value.isString())
    {
        // Truncation comes before the range test, so -0.5 counts as 0 and passes a lowest limit of
        // 0.
        const auto number = std::trunc (asDouble (value));
        // 2^63 itself is the first double past the 64-bit range.
        if (! std::isfinite (number) || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        whole = (int64_t) number;
    }
    else
        whole = (juce::int64) value;
    if (whole < lowest || whole > highest)
        return std::nullopt;
    return whole;
}

std::optional<int64_t> toBlick (const juce::var& value) { return toInteger (value, -blickLimit, blickLimit); }

std::optional<double> toFinite (const juce::var& value)
{
    const auto number = asDouble (value);
    if (! std::isfinite (number))
        return std::nullopt;
    return number;
}

std::optional<float> toFloat (const juce::var& value)
{
    const auto number = toFinite (value);
    // A finite double such as 1e39 still exceeds the largest float, about 3.4e38, and casting it
    // would be undefined.
    if (! number.has_value() || std::abs (*number) > (double) std::numeric_limits<float>::max())
        return std::nullopt;
    return (float) *number;
}
} // namespace ScriptNumbers
