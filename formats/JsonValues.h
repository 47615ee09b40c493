// JSON values as the project files hold them (read by JsonReader): the conversions of scalar
// values the readers use, and the short form of a value shown in messages.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace JsonValues
{
// The JSON text of a value in its multi-line layout, cut to 100 characters followed by "...".
juce::String describe (const juce::var& value);

// Conversions as the framework's variant makes them, except that numbers beyond the range of the
// wanted type saturate instead of overflowing.
int32_t toInt32 (const juce::var& value);
int64_t toInt64 (const juce::var& value);
// These two read a number in a string through NumberText.
float toFloat (const juce::var& value);
double toDouble (const juce::var& value);
inline bool toBool (const juce::var& value) { return (bool) value; }

// Whether the value is a JSON object (the framework's variant counts arrays as objects too).
inline bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

// Visits the properties of an object in file order; anything else has none.
template <typename Visit>
void forEachProperty (const juce::var& object, Visit&& visit)
{
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            visit (property.name, property.value);
}

// A position or length in blicks, kept within +-2^60 so that sums of a few never overflow.
int64_t toBlick (const juce::var& value);
} // namespace JsonValues
