// An AI voice: the generic identity plus what its configuration and feature entries say it can
// do (render modes, timbre retakes, per-note language, rap, vibrato modulation, improvisation).
#pragma once

#include "render/runtimes/QLR2DatabaseModel.h"

class QLR2AIVoiceDatabaseModel : public QLR2DatabaseModel
{
public:
    using QLR2DatabaseModel::QLR2DatabaseModel;

    juce::String getBackendType() const override { return "QLR2AI"; }
    bool supportsTimbreRetakes() const override { return timbreRetakes; }
    bool supportsPerNoteLanguage() const override { return perNoteLanguage; }
    bool supportsRenderMode (int mode) const override { return mode == 0 || mode == 1 || qualityMode.isNotEmpty(); }
    bool usesArpabetTwdw() const override { return arpabetTwdw; }
    bool supportsRapInLanguage (const juce::String& language) const override { return rapLanguages.contains (language); }
    bool supportsVibratoModulation() const override { return vibratoModulation; }
    bool supportsImprovisation() const override { return improvisation; }
    bool supportsRap() const override { return musicalPreference.contains ("rap"); }
    bool supportsSing() const override { return musicalPreference.contains ("sing"); }

protected:
    bool load() override;

private:
    juce::String qualityMode; // not empty: the voice offers render modes above "Prefer Speed"
    bool timbreRetakes = false;
    bool perNoteLanguage = false;
    bool arpabetTwdw = false;
    juce::StringArray rapLanguages;
    bool vibratoModulation = false;
    bool improvisation = false;
    juce::String musicalPreference;
};
