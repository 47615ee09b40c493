// What the lyrics code asks of the installed voices: the language pair a voice sings a group's
// lyrics in, and whether its notes may carry languages of their own. The voice catalogue answers;
// without one every pair stands as the group gives it and notes share the group's language.
#pragma once

#include "model/DBInfo.h"

class LyricsVoiceCatalogue
{
public:
    virtual ~LyricsVoiceCatalogue() = default;

    // Leaves the pair when the voice of `database` has the language, else sets the voice's
    // defaults; does nothing for a voice that is not installed.
    virtual void resolveLanguage (const DBInfo& database, juce::String& language, juce::String& phoneset) const = 0;
    virtual bool supportsPerNoteLanguage (const DBInfo& database) const = 0;
};
