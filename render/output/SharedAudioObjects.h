// The process-wide audio objects: the framework's audio formats, registered once, and the cache
// of waveform thumbnails. Created on first use from any thread (the singleton holder's critical
// section guards creation); the format manager is read-only afterwards, so any thread may open
// readers through it; the thumbnail cache is used from the message thread. The application
// deletes it at shutdown; a process that never does (a test program) lets it go with the
// framework, its thumbnail thread stopped before the framework's leak detector counts.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

class SharedAudioObjects : private juce::DeletedAtShutdown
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
