#include "render/output/OutputBuffer.h"
#include "render/output/RenderBlockPool.h"

#include <gtest/gtest.h>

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
    RenderBlockPool pool (2 * blockBytes);

    juce::AudioBuffer<float> first (2, 1000), second (2, 1000), third (2, 1000), odd (1, 1000);
    const auto* storage = first.getReadPointer (0);
    pool.giveBack (first);
    EXPECT_EQ (first.getNumChannels(), 0);
    pool.giveBack (second);
    pool.giveBack (third); // over the budget: freed
    pool.giveBack (odd);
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
