#include "formats/JsonValues.h"

#include "formats/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
template <typename Int>
Int saturate (double d)
{
    // NaN fails both range checks below and would reach the cast, which is undefined for it.
    if (std::isnan (d))
        return 0;
    constexpr auto lowest = (double) std::numeric_limits<Int>::lowest();
    constexpr auto highest = (double) std::numeric_limits<Int>::max();
    if (d <= lowest)
        return std::numeric_limits<Int>::lowest();
    // For int64_t the limit rounds up to 2^63, one past the maximum, so equality must saturate
    // too.
    if (d >= highest)
        return std::numeric_limits<Int>::max();
    return (Int) d;
}
} // namespace

namespace JsonValues
{
juce::String describe (const juce::var& value)
{
    const auto text = juce::JSON::toString (value, false, 15);
    return text.length() > 100 ? text.substring (0, 100) + "..." : text;
}

int32_t toInt32 (const juce::var& value)
{
    if (value.isDouble())
        return saturate<int32_t> ((double) value);
    // 5000000000 gives 2147483647 rather than wrapping.
    if (value.isInt64())
        return (int32_t) std::clamp ((int64_t) (juce::int64) value, (int64_t) std::numeric_limits<int32_t>::lowest(), (int64_t) std::numeric_limits<int32_t>::max());
    return (int32_t) (int) value;
}

int64_t toInt64 (const juce::var& value)
{
    return value.isDouble() ? saturate<int64_t> ((double) value) : (int64_t) (juce::int64) value;
}

double toDouble (const juce::var& value)
{
    return value.isString() ? NumberText::toDouble (value.toString()) : (double) value;
}

float toFloat (const juce::var& value)
{
    const auto d = toDouble (value);
    constexpr auto highest = (double) std::numeric_limits<float>::max();
    // 1e300 becomes the largest float, while infinities and NaN pass through unclamped.
    return std::isfinite (d) ? (float) std::clamp (d, -highest, highest) : (float) d;
}

int64_t toBlick (const juce::var& value)
{
    // Seven such values still add up to less than 2^63.
    constexpr int64_t limit = (int64_t) 1 << 60;
    return std::clamp (toInt64 (value), -limit, limit);
}
} // namespace JsonValues
