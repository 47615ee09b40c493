// An audio output that plays into nothing, at the pace of a real device: its callbacks run on a
// thread of their own every block. The scripted test runs and the transport's tests play through
// it on machines without a sound card. Its type is added to a device manager and opened like any other.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class SilentAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Silent";
    static constexpr const char* deviceName = "Silent output";

    // Without pulling its blocks the output counts as playing but leaves them to the caller, who
    // pulls the transport on a thread of its own choosing (a test, on its own thread).
    explicit SilentAudioDeviceType (bool pullsItsBlocks = true) : juce::AudioIODeviceType (typeName), pullsBlocks (pullsItsBlocks) {}

    // Adds the type to the manager and plays through its output: 512-sample blocks at 44.1 kHz.
    // Empty, or why the output could not be opened.
    static juce::String openIn (juce::AudioDeviceManager& devices, bool pullsItsBlocks = true);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;

private:
    const bool pullsBlocks;
};
