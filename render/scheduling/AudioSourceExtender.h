// Makes a project's playback source endless for the transport: past the rendered material it
// plays silence and keeps counting, and it moves the source back into step when the material
// grows past its position again. Pulled on the audio thread; seeks come from the transport.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class AudioSourceExtender : public juce::PositionableAudioSource
{
public:
    static constexpr juce::int64 endlessLength = 1152921504606846975; // 2^60 - 1

    explicit AudioSourceExtender (juce::PositionableAudioSource& wrapped) : source (wrapped) {}

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override { source.prepareToPlay (samplesPerBlockExpected, sampleRate); }
    void releaseResources() override { source.releaseResources(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return endlessLength; }
    bool isLooping() const override { return false; }

private:
    juce::PositionableAudioSource& source;
    std::atomic<juce::int64> position { 0 };
};
