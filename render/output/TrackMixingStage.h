// Applies each track's gain, pan, mute and solo to audio holding one channel group per track and
// adds the result into a destination laid out for playback or export. Settings changes ramp over
// 16 mixing calls so that moving a fader never clicks.
// setTracks/setTrack run on the thread that reads the document and write only the atomic targets
// (the immediate form also the ramps, and is used only while nothing mixes); process runs on the
// mixing thread, owns the ramps and takes no lock.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

class Project;
class TrackMixer;

namespace LRS
{
class TrackMixingStage
{
public:
    // Channel layout codes: sides, layers per side and grouping or'ed together.
    enum LayoutBits : int32_t
    {
        monoSides = 0x10000000,
        stereoSides = 0x20000000,
        oneLayer = 0x10,
        twoLayers = 0x20,
        mixGroup = 0x1,
        perTrackGroups = 0x2
    };

    static constexpr int numSlots = 128;
    static constexpr float muteDecibels = -100.0f;

    struct Slot
    {
        std::atomic<float> panTarget { 0.0f };
        std::atomic<float> gainTarget { 0.0f };
        float currentPan = 0.0f;
        float rampedPan = 0.0f;
        int32_t panStepsLeft = 0;
        float panStep = 0.0f;
        int32_t panRampLength = 16;
        float currentGain = 0.0f;
        float rampedGain = 0.0f;
        int32_t gainStepsLeft = 0;
        float gainStep = 0.0f;
        int32_t gainRampLength = 16;
    };

    explicit TrackMixingStage (int32_t sourceLayoutCode);

    // Tracks beyond the 128 slots are neither refreshed nor mixed.
    void setTracks (const Project& project, bool immediate);
    void setTrack (int slot, const TrackMixer& mixer, bool immediate);

    void process (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source,
                  int destinationStart, int sourceStart, int numSamples, int32_t destinationLayoutCode);

    static int getNumChannels (int32_t code);
    static int getChannelIndex (int32_t code, int track, int side, int layer);

    const Slot& getSlot (int index) const { return slots[(size_t) index]; }

private:
    void setTargets (Slot& slot, float pan, float gain, bool immediate);

    int32_t sourceLayoutCode;
    std::array<Slot, numSlots> slots;
};
} // namespace LRS
