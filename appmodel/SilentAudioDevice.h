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

    SilentAudioDeviceType() : juce::AudioIODeviceType (typeName) {}

    // Adds the type to the manager and plays through its output: 512-sample blocks at 44.1 kHz.
    // Empty, or why the output could not be opened.
    static juce::String openIn (juce::AudioDeviceManager& devices);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override;
};
