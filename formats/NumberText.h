// Decimal numbers in text from outside the studio become doubles here and nowhere else: the
// framework's conversion keeps the exponent in an int, which a long exponent overflows (it then
// misreads the value, or worse). A value beyond the range of a double saturates to infinity, one
// too small for it to zero, as JSON readers do. Any thread.
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string_view>

namespace NumberText
{
struct Prefix
{
    double value = 0.0;
    size_t length = 0; // bytes taken; 0 when the text starts with no number
};

// The longest start of the text of the form [+|-] digits [. digits] [(e|E) [+|-] digits]
// (the digits before or after the point may be left out, not both).
Prefix read (std::string_view text);

// As the framework's String::getDoubleValue reads: blanks before the number are skipped, anything
// after it is ignored, and a text with no number reads as 0.
double toDouble (const juce::String& text);
} // namespace NumberText
