// The application's settings tree, one child tree per section ("LiveRender", "Audio", ...),
// with typed getters for the values the render system and the audio side read.
// Message thread.
#pragma once

#include "render/output/OutputBuffer.h"

#include <juce_data_structures/juce_data_structures.h>

class ApplicationSettings
{
public:
    enum ThrottleMode
    {
        performance = 0,
        balanced = 1,
        powerSave = 2
    };

    explicit ApplicationSettings (juce::ValueTree tree = juce::ValueTree ("Settings"));

    static ApplicationSettings& getInstance();

    // A child tree of the settings, created when missing.
    juce::ValueTree getSection (const juce::Identifier& name);
    juce::ValueTree getLiveRenderSection() { return getSection ("LiveRender"); }
    juce::ValueTree getAudioSection() { return getSection ("Audio"); }

    // Render threads: the processor count unless set, at least 1, and 2 when saving power.
    int getLrsNumThreads();
    void setLrsNumThreads (int count);
    ThrottleMode getLrsThrottleMode();
    int getPlaybackBufferCapacity();
    // The live-render output format: block size defaults to a quarter of the sample rate.
    LRS::OutputBuffer::Format getSampleRateAndBlockSize();
    double getMasterGainDecibels();

private:
    juce::ValueTree tree;
};
