// The voice database a group reference sings with. A plain value.
#pragma once

#include <juce_core/juce_core.h>

// Describes a voice database by strings, where a non-empty override takes precedence over the
// plain language or phoneset.
struct DBInfo
{
    juce::String name;
    juce::String language;
    juce::String phoneset;
    juce::String languageOverride;
    juce::String phonesetOverride;
    juce::String backendType;
    juce::String version { "-2" }; // "-2": inherited, "-1": the database's default version

    juce::String getEffectiveLanguage() const { return languageOverride.isNotEmpty() ? languageOverride : language; }
    juce::String getEffectivePhoneset() const { return phonesetOverride.isNotEmpty() ? phonesetOverride : phoneset; }

    // Compares the stored fields, not the effective ones: a language set directly and the same
    // language set as an override are unequal. A new field has to be added here too.
    bool operator== (const DBInfo& other) const
    {
        return name == other.name && language == other.language && phoneset == other.phoneset
               && languageOverride == other.languageOverride && phonesetOverride == other.phonesetOverride
               && backendType == other.backendType && version == other.version;
    }
    bool operator!= (const DBInfo& other) const { return ! operator== (other); }
};
