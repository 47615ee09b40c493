// Synthesises the metronome: a short pitched click on every quarter note of the project's time
// axis, a higher one on a quarter that starts a measure. getNextAudioBlock runs on the project
// audio source's producer thread; updateTimeAxis and the enabled flag are driven from the message
// thread, seeks from the thread that seeks. The time-axis lock guards the tempo map copy and the
// click queue; the envelopes, phase and frequencies belong to the producer thread.
#pragma once

#include "model/TimeAxis.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

class ObjectPath;
class Project;

namespace LRS
{
class MetronomeAudioSource : public juce::PositionableAudioSource
{
public:
    struct Click
    {
        int64_t position = 0; // blicks
        int64_t sample = 0;
        bool accent = false;
    };

    // Far beyond any project, yet clear of int64 overflow when callers add to it.
    static constexpr juce::int64 totalLength = 0x0FFFFFFFFFFFFFFF;

    MetronomeAudioSource (Project& project, double sampleRate);
    ~MetronomeAudioSource() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return readPosition.load(); }
    juce::int64 getTotalLength() const override { return totalLength; }
    bool isLooping() const override { return false; }

    void setPositionInSeconds (double seconds);

    // Copies the project's tempo map when the changed object lies in its time axis.
    void updateTimeAxis (const ObjectPath& changed);

    // Returns the previous state. A disabled source still advances and consumes its clicks.
    bool setEnabled (bool shouldBeEnabled) { return enabled.exchange (shouldBeEnabled); }
    bool isEnabled() const noexcept { return enabled.load(); }

private:
    static constexpr int queueLength = 8;

    void scheduleClicks();
    void startClick (const Click& click);
    float nextSample();

    std::atomic<int64_t> readPosition { 0 };
    std::atomic<bool> enabled { true };
    juce::SpinLock timeAxisLock;
    Project& project;
    TimeAxis tempoMap;
    std::vector<Click> clicks;
    std::atomic<int32_t> numQueued { 0 };
    const double sampleRate;
    double targetFrequency = 0.0;
    double currentFrequency = 0.0;
    double attackEnvelope = 0.0;
    double decayEnvelope = 0.0;
    double phase = 0.0;
    double attackCoefficient = 0.98;
    double decayCoefficient = 0.99;
    double glideCoefficient = 0.94;
};
} // namespace LRS
