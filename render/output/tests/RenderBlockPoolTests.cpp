#include "render/output/OutputBuffer.h"
#include "render/output/RenderBlockPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace LRS;

namespace
{
// Reads the samples themselves: a buffer flagged clear reports silence without looking.
bool holdsOnlyZeros (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (audio.getReadPointer (ch)[i] != 0.0f)
                return false;
    return true;
}
} // namespace

TEST (RenderBlockPool, HandsBackStorageOfTheSizeAskedAndKeepsToItsBudget)
{
    const size_t blockBytes = 2 * 1000 * sizeof (float);
    RenderBlockPool pool (2 * blockBytes, 2 * blockBytes);

    juce::AudioBuffer<float> first, second, third, odd (1, 1000);
    for (auto* audio : { &first, &second, &third })
        pool.takeStorage (*audio, 2, 1000);
    const auto* storage = first.getReadPointer (0);
    pool.giveBack (first);
    EXPECT_EQ (first.getNumChannels(), 0);
    pool.giveBack (second);
    pool.giveBack (third); // over the budget: freed
    pool.giveBack (odd); // a size never asked for: freed
    EXPECT_EQ (pool.getKeptBytes(), 2 * blockBytes);

    juce::AudioBuffer<float> wrongSize;
    pool.takeStorage (wrongSize, 2, 500);
    EXPECT_EQ (wrongSize.getNumSamples(), 500);
    EXPECT_EQ (pool.getKeptBytes(), 2 * blockBytes);

    juce::AudioBuffer<float> a, b, c;
    pool.takeStorage (a, 2, 1000);
    pool.takeStorage (b, 2, 1000);
    EXPECT_TRUE (a.getReadPointer (0) == storage || b.getReadPointer (0) == storage);
    EXPECT_EQ (pool.getKeptBytes(), 0u);
    pool.takeStorage (c, 2, 1000);
    EXPECT_EQ (c.getNumChannels(), 2);
    EXPECT_EQ (c.getNumSamples(), 1000);
}

// Storage of an earlier render comes back for the next one: a prepared block must never carry
// the sound it held before.
TEST (RenderBlockPool, PreparedBlocksOnReusedStorageAreSilent)
{
    auto buffer = OutputBuffer::create ({ 0, 4410, 44100, 2 });
    buffer->setNumBlocks (4);
    for (int i = 0; i < 4; ++i)
    {
        OutputBuffer::Block block;
        buffer->prepareBlock (block);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.audio.getWritePointer (ch), 0.25f, 4410);
        buffer->storeBlock (i, block);
    }
    const auto keptBefore = RenderBlockPool::getInstance().getKeptBytes();
    buffer.reset();
    EXPECT_GT (RenderBlockPool::getInstance().getKeptBytes(), keptBefore);

    for (int i = 0; i < 4; ++i)
    {
        OutputBuffer::Block block;
        OutputBuffer::create ({ 0, 4410, 44100, 2 })->prepareBlock (block);
        EXPECT_TRUE (holdsOnlyZeros (block.audio));
    }
}

// A project's output dropped and rendered again (another project opened, the same one reloaded)
// needs all of it at once: the pool keeps what renders had out together, up to its ceiling.
TEST (RenderBlockPool, KeepsWhatWasTakenAtOnceUpToItsCeiling)
{
    constexpr int channels = 2, samples = 1000;
    const size_t blockBytes = channels * samples * sizeof (float);
    RenderBlockPool pool (blockBytes, 6 * blockBytes);

    const auto takeAndGiveBack = [&] (int count) {
        std::vector<juce::AudioBuffer<float>> taken ((size_t) count);
        for (auto& audio : taken)
            pool.takeStorage (audio, channels, samples);
        for (auto& audio : taken)
            pool.giveBack (audio);
    };

    takeAndGiveBack (4);
    EXPECT_EQ (pool.getKeptBytes(), 4 * blockBytes);
    EXPECT_EQ (pool.getAllocatedBytes(), 4 * blockBytes);
    takeAndGiveBack (4);
    EXPECT_EQ (pool.getAllocatedBytes(), 4 * blockBytes) << "the second round takes no new storage";

    takeAndGiveBack (9);
    EXPECT_EQ (pool.getKeptBytes(), 6 * blockBytes);
    EXPECT_EQ (pool.getAllocatedBytes(), 9 * blockBytes);

    // Storage made elsewhere and given back never counted as taken: it does not raise the budget.
    RenderBlockPool fresh (blockBytes, 6 * blockBytes);
    juce::AudioBuffer<float> once;
    fresh.takeStorage (once, channels, samples);
    fresh.giveBack (once);
    std::vector<juce::AudioBuffer<float>> foreign (3, juce::AudioBuffer<float> (channels, samples));
    for (auto& audio : foreign)
        fresh.giveBack (audio);
    EXPECT_EQ (fresh.getKeptBytes(), blockBytes);
}

// A block cut short (a splice trims the first block of a session) is not kept: storage of a size
// nobody asks for would take the budget of whole blocks for good. Neither is storage of a size
// no longer asked for.
TEST (RenderBlockPool, KeepsOnlyStorageOfTheSizesLastAskedFor)
{
    RenderBlockPool pool (1 << 20, 1 << 20);
    juce::AudioBuffer<float> cut, whole, other;
    pool.takeStorage (cut, 2, 1000);
    pool.takeStorage (whole, 2, 1000);
    cut.setSize (2, 900, false, false, true);
    pool.giveBack (cut);
    EXPECT_EQ (pool.getKeptBytes(), 0u);

    pool.giveBack (whole);
    const auto kept = pool.getKeptBytes();
    EXPECT_GT (kept, 0u);
    for (int samples = 1; samples <= 3; ++samples)
    {
        pool.takeStorage (other, 1, samples);
        EXPECT_EQ (pool.getKeptBytes(), kept) << "among the last sizes asked for";
    }
    pool.takeStorage (other, 1, 4);
    EXPECT_EQ (pool.getKeptBytes(), 0u);
}

// The shared pool behind the output buffers: more output than its floor, dropped and stored
// again, comes back from the pool rather than from fresh memory.
TEST (RenderBlockPool, OutputBeyondTheFloorIsStoredAgainOnItsOwnStorage)
{
    constexpr int blocks = 1000, blockSize = 11025, channels = 2;
    const OutputBuffer::Format format { 0, blockSize, 44100, channels };
    const auto fill = [&] {
        std::vector<std::shared_ptr<OutputBuffer>> buffers;
        for (int b = 0; b < 2; ++b)
        {
            auto& buffer = buffers.emplace_back (OutputBuffer::create (format));
            buffer->setNumBlocks (blocks);
            for (int i = 0; i < blocks; ++i)
            {
                OutputBuffer::Block block;
                RenderBlockPool::getInstance().takeStorage (block.audio, channels, blockSize);
                block.audio.clear();
                block.audio.setSample (0, 0, 1.0f);
                buffer->moveBlockIn (i, block);
            }
        }
        return buffers;
    };
    auto& pool = RenderBlockPool::getInstance();
    const size_t outputBytes = 2 * (size_t) blocks * channels * blockSize * sizeof (float);
    ASSERT_GT (outputBytes, size_t (128) << 20);

    fill();
    const auto kept = pool.getKeptBytes(), allocated = pool.getAllocatedBytes();
    EXPECT_GE (kept, outputBytes);
    fill();
    EXPECT_EQ (pool.getAllocatedBytes(), allocated);
    EXPECT_EQ (pool.getKeptBytes(), kept);
}

// Audio stored whole (the pieces a session's end splices) is stored on the pool's storage, which
// goes back to the pool with the block; storage made outside it would leave the pool short.
TEST (RenderBlockPool, StoredAudioTakesItsStorageFromThePool)
{
    constexpr int channels = 2, samples = 441;
    auto& pool = RenderBlockPool::getInstance();
    juce::AudioBuffer<float> spare;
    pool.takeStorage (spare, channels, samples);
    pool.giveBack (spare);
    const auto kept = pool.getKeptBytes();

    auto buffer = OutputBuffer::create ({ 0, samples, 44100, channels });
    buffer->setNumBlocks (1);
    juce::AudioBuffer<float> audio (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.5f, samples);
    buffer->storeAudio (0, audio);
    EXPECT_EQ (pool.getKeptBytes(), kept - channels * samples * sizeof (float));
    EXPECT_EQ (buffer->readBlock (0)->audio.getSample (1, samples - 1), 0.5f);

    buffer.reset();
    EXPECT_EQ (pool.getKeptBytes(), kept);
}
