// Numbers a script hands over, checked where they enter: a value that is not finite, or lies
// outside what the receiving field can hold, is refused (the method then fails its call) before
// any conversion could overflow. Values that are no numbers convert by the framework's rules
// (a text without a number gives 0).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace ScriptNumbers
{
// Blick positions and lengths a script may give: exact in both languages' numbers, and small
// enough that sums and differences of them never overflow.
constexpr int64_t blickLimit = int64_t (1) << 53;
// Times in seconds (playback positions): far beyond any score, small enough for sample counts.
constexpr double secondsLimit = 1.0e9;

// A whole number (a fraction is truncated towards zero) within [lowest, highest].
std::optional<int64_t> toInteger (const juce::var& value, int64_t lowest, int64_t highest);
std::optional<int64_t> toBlick (const juce::var& value);
std::optional<double> toFinite (const juce::var& value);
// Finite and within single precision.
std::optional<float> toFloat (const juce::var& value);
} // namespace ScriptNumbers
