/*
 * Bridges two sample rates by pulling on demand: getNextAudioBlock checks how many converted
 * samples are queued, pullInput renders enough input to cover the shortfall and appends what the
 * converters yield, and the front of each queue is then copied out. The input is rendered once per
 * pull for all channels, so the converters are fed equally and the first queue's length stands for
 * the others. prepareToPlay has to come first, as it creates the converters.
 */
#include "render/output/HighQualityResamplingAudioSource.h"

#include "engine/synth/resampler.h"

#include <cmath>

namespace
{
// The converter keeps this much input ahead of demand.
constexpr int inputMargin = 64;
} // namespace

HighQualityResamplingAudioSource::HighQualityResamplingAudioSource (juce::AudioSource* source, bool deleteInput, int channelCount,
                                                                    double inputRate, double outputRate)
    : ratio (inputRate / outputRate),
      sourceRate (inputRate),
      destinationRate (outputRate),
      numChannels (std::max (1, channelCount)),
      input (source, deleteInput),
      channels ((size_t) numChannels)
{
}

HighQualityResamplingAudioSource::~HighQualityResamplingAudioSource() = default;

void HighQualityResamplingAudioSource::prepareToPlay (int samplesPerBlockExpected, double)
{
    // From 44100 to 48000 Hz the ratio is 0.91875: a 512-sample block needs 470 input samples, and
    // the buffer holds 470 + 64 = 534.
    const auto inputBlock = (int) std::nearbyint (samplesPerBlockExpected * ratio);
    input->prepareToPlay (inputBlock, sourceRate);
    if (inputBuffer.getNumChannels() != numChannels || inputBuffer.getNumSamples() != inputBlock + inputMargin)
        inputBuffer.setSize (numChannels, inputBlock + inputMargin);
    for (auto& channel : channels)
        channel.converter = std::make_unique<qlx::resampler> (inputBlock + inputMargin, sourceRate, destinationRate);
}

void HighQualityResamplingAudioSource::releaseResources()
{
    // Left in place, these samples would be heard first at the next start.
    for (auto& channel : channels)
        channel.queue.clear();
    input->releaseResources();
}

void HighQualityResamplingAudioSource::pullInput (int numInputSamples)
{
    inputScratch.resize ((size_t) std::max (0, numInputSamples));
    if (numInputSamples < 1)
        return;
    // A request beyond the prepared block gets a larger input buffer rather than an overrun.
    if (inputBuffer.getNumSamples() < numInputSamples)
        inputBuffer.setSize (numChannels, numInputSamples, true);

    input->getNextAudioBlock ({ &inputBuffer, 0, numInputSamples });
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = channels[(size_t) c];
        std::copy_n (inputBuffer.getReadPointer (c), numInputSamples, inputScratch.begin());
        channel.converter->process (inputScratch, outputScratch);
        channel.queue.insert (channel.queue.end(), outputScratch.begin(), outputScratch.end());
    }
}

void HighQualityResamplingAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const auto n = info.numSamples;
    for (;;)
    {
        const auto queued = (int) channels.front().queue.size();
        if (queued >= n)
            break;
        // The shortfall counts output samples, hence the ratio. With 512 wanted, 100 queued and a
        // ratio of 0.91875, this pulls 442 samples; any surplus waits for the next block.
        pullInput ((int) ((n - queued) * ratio + inputMargin));
    }

    for (int c = 0; c < numChannels; ++c)
    {
        auto& queue = channels[(size_t) c].queue;
        auto* destination = info.buffer->getWritePointer (c, info.startSample);
        std::copy_n (queue.begin(), n, destination);
        queue.erase (queue.begin(), queue.begin() + n);
    }
}
