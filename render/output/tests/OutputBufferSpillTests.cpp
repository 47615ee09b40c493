#include "render/output/OutputBuffer.h"
#include "render/output/tests/AudioChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

using namespace LRS;

namespace OutputBufferSpillTests
{
constexpr int blockSize = 1000;
constexpr size_t audioBytes = 2 * blockSize * sizeof (float);

// Every block its own samples, pitch and phoneme, so that a block read from the wrong place or
// cut short shows.
OutputBuffer::Block makeBlock (int seed)
{
    OutputBuffer::Block block;
    block.audio.setSize (2, blockSize);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < blockSize; ++i)
            block.audio.setSample (channel, i, std::sin (0.001f * (float) (i + 1) * (float) (seed + 1)) + (float) channel);
    for (int k = 0; k < seed % 4; ++k)
        block.pitchPoints.add ({ seed + 0.01 * k, 100.0f + (float) seed });
    block.phonemeMarks.add ({ seed + 0.5, juce::String::fromUTF8 ("\xe3\x81\x82") + juce::String (seed) });
    return block;
}

void expectSameContent (const OutputBuffer::Block& read, const OutputBuffer::Block& stored)
{
    ASSERT_EQ (read.audio.getNumChannels(), 2);
    ASSERT_EQ (read.audio.getNumSamples(), blockSize);
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (0, std::memcmp (read.audio.getReadPointer (channel), stored.audio.getReadPointer (channel), blockSize * sizeof (float)));
    ASSERT_EQ (read.pitchPoints.size(), stored.pitchPoints.size());
    for (int k = 0; k < read.pitchPoints.size(); ++k)
        EXPECT_TRUE (read.pitchPoints[k].time == stored.pitchPoints[k].time && read.pitchPoints[k].value == stored.pitchPoints[k].value);
    ASSERT_EQ (read.phonemeMarks.size(), stored.phonemeMarks.size());
    EXPECT_EQ (read.phonemeMarks[0].text, stored.phonemeMarks[0].text);
    EXPECT_EQ (read.phonemeMarks[0].time, stored.phonemeMarks[0].time);
    EXPECT_GT (read.writeTime, 0);
}

// Room for two and a half blocks of audio in memory.
struct SpillingBuffer
{
    RenderMemoryBudget budget { audioBytes * 5 / 2 };
    std::shared_ptr<MemoryOutputBuffer> buffer = std::make_shared<MemoryOutputBuffer> (OutputBuffer::Format { 0, blockSize, 44100, 2 }, budget);
};

// The temporary folder set for the test's own span.
struct TemporaryFolder
{
    explicit TemporaryFolder (const char* path)
    {
        if (const auto* old = std::getenv ("TMPDIR"))
            previous = old;
        setenv ("TMPDIR", path, 1);
    }
    ~TemporaryFolder()
    {
        if (previous.has_value())
            setenv ("TMPDIR", previous->c_str(), 1);
        else
            unsetenv ("TMPDIR");
    }
    std::optional<std::string> previous;
};
} // namespace OutputBufferSpillTests

using namespace OutputBufferSpillTests;

TEST (OutputBufferSpill, BlocksBeyondTheBudgetGoToDiskAndReadBackAsStored)
{
    SpillingBuffer s;
    s.buffer->setNumBlocks (8);
    std::vector<OutputBuffer::Block> stored;
    for (int i = 0; i < 8; ++i)
    {
        stored.push_back (makeBlock (i));
        s.buffer->storeBlock (i, stored.back());
        EXPECT_LE (s.budget.getHeldBytes(), s.budget.getLimit());
    }
    EXPECT_EQ (s.buffer->getBytesInMemory(), s.budget.getHeldBytes());
    EXPECT_GE (s.buffer->getBytesOnDisk(), (int64_t) (6 * audioBytes));
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        expectSameContent (*s.buffer->readBlock (i), stored[(size_t) i]);
    }

    // Rewritten on disk: a new block, new audio under the old pitch, and clear audio that
    // leaves the sound in place.
    stored[6] = makeBlock (60);
    s.buffer->storeBlock (6, stored[6]);
    s.buffer->storeAudio (7, makeBlock (70).audio);
    stored[7].audio = makeBlock (70).audio;
    juce::AudioBuffer<float> cleared (2, blockSize);
    cleared.clear();
    s.buffer->storeAudio (5, cleared);
    for (int i : { 5, 6, 7 })
    {
        SCOPED_TRACE (i);
        expectSameContent (*s.buffer->readBlock (i), stored[(size_t) i]);
    }

    // Silence stored past the budget still reads as full-size silence with its marks.
    OutputBuffer::Block silent;
    s.buffer->prepareBlock (silent);
    silent.audio.clear();
    silent.phonemeMarks.add ({ 4.5, "sil" });
    s.buffer->storeBlock (4, silent);
    const auto back = s.buffer->readBlock (4);
    EXPECT_TRUE (back->audio.hasBeenCleared());
    EXPECT_EQ (back->audio.getNumSamples(), blockSize);
    EXPECT_EQ (back->phonemeMarks[0].text, "sil");

    // Dropping the blocks gives back the memory and the disk.
    s.buffer->setNumBlocks (0);
    EXPECT_EQ (s.budget.getHeldBytes(), 0u);
    EXPECT_EQ (s.buffer->getBytesOnDisk(), 0);
}

TEST (OutputBufferSpill, BlocksStayInMemoryWhenNoSpillFileCanBeMade)
{
    const TemporaryFolder missing ("/nonexistent-folder-of-the-spill-test");
    SpillingBuffer s;
    s.buffer->setNumBlocks (5);
    for (int i = 0; i < 5; ++i)
        s.buffer->storeBlock (i, makeBlock (i));
    EXPECT_EQ (s.buffer->getBytesOnDisk(), 0);
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (i);
        expectSameContent (*s.buffer->readBlock (i), makeBlock (i));
    }
    s.buffer.reset();
    EXPECT_EQ (s.budget.getHeldBytes(), 0u);
}
