// Prints a number through a format written by whoever built the control, a script included:
// "%[flags][width][.precision]" with f, e or g places the value, "%%" a percent sign and
// "$1" or "$1.00f" the value with as many decimals as zeros follow the point. Anything else
// is shown as written, so no format can make the printing read or write beyond the value.
#pragma once

#include <juce_core/juce_core.h>

namespace NumberFormat
{
juce::String format (const juce::String& pattern, double value);
} // namespace NumberFormat
