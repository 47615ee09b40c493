// The installed voices as the automatic pitch tools see them: the voice catalogue's collections,
// and for each version the pitch network in its own container. The catalogue does not know the
// voices' languages yet, so a reference's language pair stands as it is. Any thread.
#pragma once

#include "editing/PitchVoiceCatalogue.h"

class InstalledPitchVoices : public PitchVoiceCatalogue
{
public:
    bool isInstalled (const juce::String& name) const override;
    std::shared_ptr<const PitchVoice> findModel (const juce::String& name, const juce::String& version) const override;
};
