// Plays another audio source at a different sample rate through the engine's high-quality
// converter: one converter and one queue of converted samples per channel, and as much input
// pulled as every block asks for. One thread drives it and its input.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <deque>
#include <memory>
#include <vector>

namespace qlx
{
class resampler;
}

class HighQualityResamplingAudioSource : public juce::AudioSource
{
public:
    HighQualityResamplingAudioSource (juce::AudioSource* input, bool deleteInput, int numChannels,
                                      double sourceRate, double destinationRate);
    ~HighQualityResamplingAudioSource() override;

    // The rates given at construction hold; the rate argument is not used.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Renders that many input samples and queues their conversion.
    void pullInput (int numInputSamples);

    int getNumQueued() const { return channels.empty() ? 0 : (int) channels.front().queue.size(); }

private:
    struct ChannelState
    {
        std::unique_ptr<qlx::resampler> converter;
        std::deque<float> queue;
    };

    const double ratio, sourceRate, destinationRate;
    const int numChannels;
    juce::AudioBuffer<float> inputBuffer;
    std::vector<float> inputScratch, outputScratch;
    juce::OptionalScopedPointer<juce::AudioSource> input;
    std::vector<ChannelState> channels;
};
