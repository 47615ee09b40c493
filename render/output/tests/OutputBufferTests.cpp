/*
 * Checks the contract of an output buffer kept in blocks: which formats can be created, what reads
 * return before and after a store, and what listeners hear. Blocks exist only after setNumBlocks,
 * so the tests call it before they store. Silence shows up in two forms, zero samples and JUCE's
 * cleared flag, and the tests tell them apart.
 */
#include "render/output/OutputBuffer.h"
#include "render/output/tests/AudioChecks.h"

#include <gtest/gtest.h>


using namespace LRS;

namespace OutputBufferTests
{
OutputBuffer::Format defaultFormat() { return { 0, 11025, 44100, 2 }; }

// Keeps the ranges in the order of the calls; end is one past the last block.
struct RecordingListener : OutputBuffer::Listener
{
    void samplesWritten (int first, int end) override { written.push_back ({ first, end }); }
    void rangeInvalidated (int first, int end) override { invalidated.push_back ({ first, end }); }
    std::vector<std::pair<int, int>> written, invalidated;
};

using output_test::isSilent;
} // namespace OutputBufferTests

using namespace OutputBufferTests;

TEST (OutputBuffer, CreationFollowsTheFormat)
{
    EXPECT_EQ (OutputBuffer::create ({ 1, 11025, 44100, 2 }), nullptr);

    struct Case
    {
        int blockSize, window;
    };
    // The splice window is 1024 samples for the long block but only 512 for a block of 512, so it
    // does not exceed the block.
    for (const auto& c : { Case { 11025, 1024 }, Case { 512, 512 } })
    {
        auto buffer = OutputBuffer::create ({ 0, c.blockSize, 44100, 2 });
        ASSERT_NE (buffer, nullptr);
        EXPECT_EQ (buffer->getNumBlocks(), 0);
        EXPECT_EQ (buffer->getSpliceWindow(), c.window);
    }
}

TEST (OutputBuffer, UnwrittenBlocksReadAsSilence)
{
    auto buffer = OutputBuffer::create (defaultFormat());
    buffer->setNumBlocks (3);
    // Indices 3 and 100 lie past the three blocks and still give a full-size silent block, so a
    // reader needs no range check of its own.
    for (int index : { 0, 2, 3, 100 })
    {
        SCOPED_TRACE (index);
        auto block = buffer->readBlock (index);
        EXPECT_EQ (block->audio.getNumChannels(), 2);
        EXPECT_EQ (block->audio.getNumSamples(), 11025);
        // The flag and the zero write time tell a block that was never written from one stored as
        // silence, which reads back flagged clear and with a write time.
        EXPECT_FALSE (block->audio.hasBeenCleared());
        EXPECT_TRUE (isSilent (block->audio));
        EXPECT_TRUE (block->pitchPoints.isEmpty());
        EXPECT_EQ (block->writeTime, 0);
    }
}

TEST (OutputBuffer, StoresSilenceCheaplyAndKeepsSoundUnderClearAudio)
{
    auto buffer = OutputBuffer::create (defaultFormat());
    buffer->setNumBlocks (2);

    OutputBuffer::Block silent;
    buffer->prepareBlock (silent);
    silent.audio.clear();
    silent.pitchPoints.add ({ 0.1, 220.0f });
    silent.phonemeMarks.add ({ 0.1, "a" });
    buffer->storeBlock (0, silent);
    auto back = buffer->readBlock (0);
    EXPECT_TRUE (back->audio.hasBeenCleared());
    EXPECT_EQ (back->audio.getNumSamples(), 11025);
    EXPECT_EQ (back->pitchPoints.size(), 1);
    EXPECT_EQ (back->phonemeMarks[0].text, "a");
    EXPECT_GT (back->writeTime, 0);

    OutputBuffer::Block sound;
    buffer->prepareBlock (sound);
    // setSample drops JUCE's cleared flag, so the block counts as sound although a single sample
    // differs from zero.
    sound.audio.setSample (1, 5, 0.5f);
    buffer->storeBlock (1, sound);
    juce::AudioBuffer<float> cleared (2, 11025);
    cleared.clear();
    // Audio flagged clear does not overwrite sound already stored through storeAudio, so the
    // sample set above survives.
    buffer->storeAudio (1, cleared);
    EXPECT_EQ (buffer->readBlock (1)->audio.getSample (1, 5), 0.5f);
}

TEST (OutputBuffer, ListenersHearResizesOnce)
{
    auto buffer = OutputBuffer::create (defaultFormat());
    RecordingListener listener;
    buffer->addListener (&listener);
    buffer->addListener (&listener);
    buffer->setNumBlocks (4);
    buffer->setNumBlocks (10);
    buffer->setNumBlocks (3);
    buffer->setNumBlocks (3);
    // Growing reports the blocks added and shrinking those removed: 10 to 3 gives { 3, 10 }.
    // Setting 3 again changes nothing and reports nothing, and the listener added twice hears each
    // change once.
    const std::vector<std::pair<int, int>> expected { { 0, 4 }, { 4, 10 }, { 3, 10 } };
    EXPECT_EQ (listener.invalidated, expected);
    buffer->notifySamplesWritten (1, 2);
    EXPECT_EQ (listener.written.size(), 1u);

    {
        // Destroyed at the end of this scope without a removeListener call; the buffer must cope
        // with that.
        RecordingListener shortLived;
        buffer->addListener (&shortLived);
    }
    buffer->notifySamplesWritten (0, 1); // the destroyed listener is no longer called
    EXPECT_EQ (listener.written.size(), 2u);
}
