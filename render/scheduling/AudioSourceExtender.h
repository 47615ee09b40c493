// Makes a project's playback source endless for the transport: past the rendered material it
// plays silence and keeps counting. When the material grows past a position that ran into
// silence, followMaterial (message thread) moves the source a little ahead of the position, and
// the audio thread joins it there. The audio thread only reads: it never seeks the source.
// Seeks come from the transport on the message thread and hold the seek lock, which the audio
// thread only tries: a callback that meets a seek plays silence and leaves the position to it.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

class AudioSourceExtender : public juce::PositionableAudioSource
{
public:
    static constexpr juce::int64 endlessLength = 1152921504606846975; // 2^60 - 1

    explicit AudioSourceExtender (juce::PositionableAudioSource& wrapped) : source (wrapped) {}

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { source.releaseResources(); }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return endlessLength; }
    bool isLooping() const override { return false; }

    // Message thread: when the source fell behind the position and the material now reaches
    // past it, moves the source ahead of the position by a few callbacks.
    void followMaterial();

private:
    juce::PositionableAudioSource& source;
    juce::SpinLock seekLock;
    std::atomic<juce::int64> position { 0 };
    // How far ahead of the position followMaterial places the source, in samples.
    std::atomic<juce::int64> lead { 4096 };
};
