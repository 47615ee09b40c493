// The installed voices as the automatic pitch tools see them: the voice catalogue's collections,
// and for each version its languages and the generator its model makes over the pitch network in
// its own container. Any thread.
#pragma once

#include "editing/PitchVoiceCatalogue.h"

class InstalledPitchVoices : public PitchVoiceCatalogue
{
public:
    bool isInstalled (const juce::String& name) const override;
    std::shared_ptr<const PitchVoice> findModel (const juce::String& name, const juce::String& version) const override;
};
