// The services' message templates: "_" stands for each inserted value in turn, and inserted text
// is never searched again; versions are shown in decimal with at least three digits.
#pragma once

#include <juce_core/juce_core.h>

namespace PackageMessages
{
// Values beyond the given ones repeat the last.
juce::String fill (const juce::String& text, const juce::StringArray& values);
juce::String paddedVersion (const juce::String& versionText);
inline juce::String paddedVersion (int version) { return paddedVersion (juce::String (version)); }
} // namespace PackageMessages
