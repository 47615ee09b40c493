/*
 * Checks a source that converts its input from one sample rate to another, fed by a sine that
 * records what is asked of it. The tests look at both sides: the size of the requests reaching the
 * input, and the level, polarity and frequency of the output. prepareToPlay must come before the
 * first pull, since the sine divides by the rate it receives there.
 */
#include "render/output/HighQualityResamplingAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>

namespace HighQualityResamplingTests
{
// A sine at 1 kHz that remembers what it was asked for.
struct SineSource : juce::AudioSource
{
    void prepareToPlay (int samplesPerBlock, double rate) override
    {
        preparedBlock = samplesPerBlock;
        sampleRate = rate;
    }
    void releaseResources() override { ++releases; }
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        requests.push_back (info.numSamples);
        // The position runs on across requests, so the sine has no jumps between them. Channels
        // after the first are negated to expose mixed-up channels.
        for (int i = 0; i < info.numSamples; ++i, ++position)
            for (int c = 0; c < info.buffer->getNumChannels(); ++c)
                info.buffer->setSample (c, info.startSample + i, (c == 0 ? 0.5f : -0.5f) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) position / sampleRate));
    }

    int preparedBlock = 0, releases = 0;
    double sampleRate = 0.0;
    int64_t position = 0;
    std::vector<int> requests;
};
} // namespace HighQualityResamplingTests

using namespace HighQualityResamplingTests;

TEST (HighQualityResamplingAudioSource, PreparesTheInputAtTheInputRateAndFillsEveryBlock)
{
    SineSource input;
    HighQualityResamplingAudioSource source (&input, false, 2, 44100.0, 48000.0);
    // The rate given here must not reach the input, which gets the constructor's 44100.
    source.prepareToPlay (512, 12345.0);
    EXPECT_EQ (input.preparedBlock, 470); // 512 x 0.91875
    EXPECT_EQ (input.sampleRate, 44100.0);

    juce::AudioBuffer<float> out (2, 512);
    for (int block = 0; block < 40; ++block)
    {
        out.clear();
        source.getNextAudioBlock ({ &out, 0, 512 });
        // clear() marks the buffer as cleared and write access removes the mark, so this proves
        // the source wrote to the block.
        ASSERT_FALSE (out.hasBeenCleared());
    }
    // After the filter's delay the output is the same sine at the new rate.
    EXPECT_NEAR (out.getMagnitude (0, 0, 512), 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (1, 100), -out.getSample (0, 100), 1.0e-6f);
    int zeroCrossings = 0;
    for (int i = 1; i < 512; ++i)
        zeroCrossings += (out.getSample (0, i - 1) < 0.0f) != (out.getSample (0, i) < 0.0f);
    // Two crossings per cycle give 21 in 512 samples, give or take one for the phase. Unconverted
    // audio would have about 23.
    EXPECT_NEAR (zeroCrossings, 2 * 512 * 1000 / 48000, 1);
}

TEST (HighQualityResamplingAudioSource, PullsWhatTheRequestNeedsAndReleaseEmptiesTheQueues)
{
    SineSource input;
    HighQualityResamplingAudioSource source (&input, false, 1, 48000.0, 96000.0);
    source.prepareToPlay (1000, 96000.0);
    juce::AudioBuffer<float> out (1, 1000);
    source.getNextAudioBlock ({ &out, 0, 1000 });
    ASSERT_FALSE (input.requests.empty());
    EXPECT_EQ (input.requests.front(), 564); // 1000 x 0.5 + 64
    // 1000 output samples use up only about 500 of the 564 pulled.
    EXPECT_GT (source.getNumQueued(), 0);

    source.releaseResources();
    EXPECT_EQ (source.getNumQueued(), 0);
    EXPECT_EQ (input.releases, 1);
}

TEST (HighQualityResamplingAudioSource, RequestsBeyondThePreparedBlockStillFill)
{
    SineSource input;
    HighQualityResamplingAudioSource source (&input, false, 1, 44100.0, 48000.0);
    source.prepareToPlay (64, 48000.0);
    juce::AudioBuffer<float> out (1, 4096);
    source.getNextAudioBlock ({ &out, 0, 4096 });
    // The last 96 samples span two full cycles, so they must contain a peak near 0.5 if the block
    // was filled to its end.
    EXPECT_GT (out.getMagnitude (0, 4000, 96), 0.4f);
    EXPECT_GT (*std::max_element (input.requests.begin(), input.requests.end()), 64 + 64);
}
