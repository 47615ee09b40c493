// The installed voices as the lyrics code asks about them: the language pair a voice sings and
// whether its notes may carry languages of their own, answered by the voice catalogue. Any thread.
#pragma once

#include "lyrics/LyricsVoiceCatalogue.h"

class InstalledVoiceLanguages final : public LyricsVoiceCatalogue
{
public:
    void resolveLanguage (const DBInfo& database, juce::String& language, juce::String& phoneset) const override;
    bool supportsPerNoteLanguage (const DBInfo& database) const override;
};
