// What the automatic pitch tools ask of the installed voices: whether a voice is installed, and
// for one voice version its name and version text, the language pair it sings, whether its notes
// may carry languages of their own, and a generator over its own pitch network. The application
// model (or a test) supplies an implementation.
// Implementations are called on the message thread and on the tools' worker threads.
#pragma once

#include "editing/AutoPitchGenerator.h"
#include "lyrics/LyricsVoiceCatalogue.h"

#include <memory>

class PitchVoice
{
public:
    virtual ~PitchVoice() = default;

    virtual juce::String getName() const = 0;
    // The major number, then the separator and minor number unless the minor is 0 with a '.'.
    virtual juce::String getVersionText() const = 0;
    // Keeps the pair when the voice sings the language, else sets the voice's defaults.
    virtual void resolveLanguage (juce::String& language, juce::String& phoneset) const = 0;
    virtual bool supportsPhonemeLanguages() const = 0;
    // A generator over the voice's own pitch network, or null when it has none.
    virtual std::shared_ptr<AutoPitchGenerator> createAutoPitchGenerator (AutoPitchGenerator::Services services) const = 0;
};

class PitchVoiceCatalogue
{
public:
    virtual ~PitchVoiceCatalogue() = default;

    virtual bool isInstalled (const juce::String& name) const = 0;
    // The voice version a reference's database names ("-1" or "-2": the selected version), or null.
    virtual std::shared_ptr<const PitchVoice> findModel (const juce::String& name, const juce::String& version) const = 0;
};
