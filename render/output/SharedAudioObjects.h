// The process-wide audio objects: the framework's audio formats, registered once. Created on
// first use from any thread (the singleton holder's critical section guards creation); the
// format manager is read-only afterwards, so any thread may open readers through it.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

class SharedAudioObjects
{
public:
    SharedAudioObjects();
    ~SharedAudioObjects();

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    JUCE_DECLARE_SINGLETON (SharedAudioObjects, false)

private:
    juce::AudioFormatManager formatManager;
};
