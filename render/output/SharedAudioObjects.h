// The process-wide audio objects: the framework's audio formats, registered once, and the cache
// of waveform thumbnails. Created on first use from any thread (the singleton holder's critical
// section guards creation); the format manager is read-only afterwards, so any thread may open
// readers through it; the thumbnail cache is used from the message thread.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

class SharedAudioObjects
{
public:
    SharedAudioObjects();
    ~SharedAudioObjects();

    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }
    // The waveform thumbnails of audio on tracks share it; it loads on its own thread.
    juce::AudioThumbnailCache& getThumbnailCache() noexcept { return thumbnailCache; }

    JUCE_DECLARE_SINGLETON (SharedAudioObjects, false)

private:
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 10 };
};
