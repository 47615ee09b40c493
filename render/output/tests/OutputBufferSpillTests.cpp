#include "render/output/OutputBuffer.h"
#include "render/output/RenderBlockPool.h"
#include "render/output/tests/AudioChecks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// A folder of its own for the spill files of one test.
struct SpillFolder
{
    SpillFolder() { folder.createDirectory(); }
    ~SpillFolder() { folder.deleteRecursively(); }
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("spill-test", {}, false);
    TemporaryFolder asTemporary { folder.getFullPathName().toRawUTF8() };
};

// The size and the disk space of the open spill file in the folder, read from the file itself;
// -1 when none is open there.
std::pair<int64_t, int64_t> spillFileUse (const juce::File& folder)
{
    const auto prefix = folder.getFullPathName().toStdString() + "/";
    auto* fds = opendir ("/proc/self/fd");
    std::pair<int64_t, int64_t> use { -1, -1 };
    while (auto* entry = fds != nullptr ? readdir (fds) : nullptr)
    {
        char target[4096] {};
        const auto link = std::string ("/proc/self/fd/") + entry->d_name;
        struct stat info {};
        if (readlink (link.c_str(), target, sizeof (target) - 1) > 0 && std::string (target).rfind (prefix, 0) == 0 && stat (link.c_str(), &info) == 0)
            use = { (int64_t) info.st_size, (int64_t) info.st_blocks * 512 };
    }
    if (fds != nullptr)
        closedir (fds);
    return use;
}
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

// A spilled block rewritten larger than the room its record had moves elsewhere in the file:
// its neighbours read back as they were stored, and it reads back as rewritten.
TEST (OutputBufferSpill, ABlockRewrittenLargerThanItsRecordLeavesItsNeighboursIntact)
{
    SpillingBuffer s;
    s.buffer->setNumBlocks (6);
    std::vector<OutputBuffer::Block> stored;
    for (int i = 0; i < 6; ++i)
    {
        stored.push_back (makeBlock (i));
        s.buffer->storeBlock (i, stored.back());
    }
    ASSERT_GT (s.buffer->getBytesOnDisk(), 0);
    for (const int grown : { 3, 5, 2 })
    {
        SCOPED_TRACE (grown);
        auto larger = makeBlock (10 * grown);
        for (int k = 0; k < 400; ++k)
            larger.phonemeMarks.add ({ 10.0 * grown + 0.001 * k, "phoneme " + juce::String (k) });
        stored[(size_t) grown] = larger;
        s.buffer->storeBlock (grown, larger);
        for (int i = 0; i < 6; ++i)
        {
            SCOPED_TRACE (i);
            const auto back = s.buffer->readBlock (i);
            expectSameContent (*back, stored[(size_t) i]);
            EXPECT_EQ (back->phonemeMarks.size(), stored[(size_t) i].phonemeMarks.size());
        }
    }
}

// Once the last spilled block has gone, whichever way it went, the file on disk is empty.
TEST (OutputBufferSpill, TheFileOnDiskIsEmptiedWhenItsLastBlockGoes)
{
    const SpillFolder spill;
    for (const bool dropped : { true, false })
    {
        SCOPED_TRACE (dropped ? "blocks dropped" : "blocks rewritten into memory");
        SpillingBuffer s;
        s.buffer->setNumBlocks (8);
        for (int i = 0; i < 8; ++i)
            s.buffer->storeBlock (i, makeBlock (i));
        ASSERT_GE (spillFileUse (spill.folder).first, (int64_t) (6 * audioBytes));

        if (dropped)
        {
            s.buffer->setNumBlocks (0);
        }
        else
        {
            s.budget.setLimit (64 * audioBytes);
            for (int i = 0; i < 8; ++i)
                s.buffer->storeBlock (i, makeBlock (i + 8));
        }
        EXPECT_EQ (s.buffer->getBytesOnDisk(), 0);
        const auto [size, allocated] = spillFileUse (spill.folder);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (allocated, 0);
    }
}

// The pool counts as taken exactly the audio of the blocks held in memory, whichever way a block
// came into memory or left it; all of it comes back when the blocks go.
TEST (OutputBufferSpill, ThePoolCountsTheAudioOfTheBlocksHeldInMemory)
{
    auto& pool = RenderBlockPool::getInstance();
    const auto before = pool.getTakenBytes();
    SpillingBuffer s;
    s.buffer->setNumBlocks (6);
    const auto taken = [&] { return (int64_t) pool.getTakenBytes() - (int64_t) before; };
    for (int i = 0; i < 6; ++i)
        s.buffer->storeBlock (i, makeBlock (i));
    EXPECT_EQ (taken(), (int64_t) (2 * audioBytes)) << "two blocks in memory, four on disk";

    struct Step
    {
        const char* name;
        std::function<void()> apply;
        int blocksInMemory;
    };
    juce::AudioBuffer<float> cleared (2, blockSize);
    cleared.clear();
    const Step steps[] {
        { "new audio for a block on disk", [&] { s.buffer->storeAudio (4, makeBlock (40).audio); }, 2 },
        { "new audio for a block in memory", [&] { s.buffer->storeAudio (0, makeBlock (50).audio); }, 2 },
        { "silence over a block in memory", [&] { s.buffer->storeAudio (1, cleared); }, 2 },
        { "a silent block over one in memory", [&] {
              OutputBuffer::Block silent;
              s.buffer->storeBlock (1, silent);
          }, 1 },
        { "room for all: blocks on disk stored anew", [&] {
              s.budget.setLimit (64 * audioBytes);
              for (int i = 2; i < 6; ++i)
                  s.buffer->storeAudio (i, makeBlock (i).audio);
          }, 5 },
        { "the blocks gone", [&] { s.buffer->setNumBlocks (0); }, 0 },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        step.apply();
        EXPECT_EQ (taken(), (int64_t) (step.blocksInMemory * audioBytes));
    }
}
