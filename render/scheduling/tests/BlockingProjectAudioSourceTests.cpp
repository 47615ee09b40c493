#include "render/scheduling/BlockingProjectAudioSource.h"
#include "render/scheduling/tests/ModelEventForwarder.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include <gtest/gtest.h>

using namespace LRS;

namespace BlockingProjectAudioSourceTests
{
constexpr int exportBlockSize = 11025;

struct BlockingSourceTest : testing::Test
{
    BlockingSourceTest()
    {
        stored.markAllRendered();
        source.prepareToPlay (4096, 44100.0);
    }

    juce::AudioBuffer<float> pull (int numSamples = 4096)
    {
        juce::AudioBuffer<float> out (4, numSamples);
        source.getNextAudioBlock ({ &out, 0, numSamples });
        return out;
    }

    ql::testing::StoredProject stored { 1, 2.0, exportBlockSize };
    BlockingProjectAudioSource source { *stored.manager, 0x20000022 };
};
} // namespace BlockingProjectAudioSourceTests

using namespace BlockingProjectAudioSourceTests;

TEST_F (BlockingSourceTest, PullsCrossIntoTheNextBlockAtItsStart)
{
    stored.storeBlock (0, 0, 0.25f, 0.125f);
    stored.storeBlock (0, 1, 0.5f);
    pull();
    pull();
    const auto out = pull();
    EXPECT_EQ (source.getNextReadPosition(), 3 * 4096);
    // Per-track groups of left voice, left aspiration, right voice, right aspiration.
    EXPECT_EQ (out.getSample (0, 2832), 0.25f);
    EXPECT_EQ (out.getSample (1, 2832), 0.125f);
    EXPECT_EQ (out.getSample (2, 2832), 0.25f);
    EXPECT_EQ (out.getSample (0, 2833), 0.5f);
    EXPECT_EQ (out.getSample (1, 2833), 0.0f);
    EXPECT_EQ (source.getTotalLength(), 9 * exportBlockSize);
}

TEST_F (BlockingSourceTest, CollectsPitchOnlyWhereTheTrackIsAudible)
{
    stored.storeBlock (0, 0, 0.0005f, 0.0f, juce::Array<PitchPoint> { PitchPoint { 0.1, 100.0f } });
    stored.storeBlock (0, 1, 0.5f, 0.0f, juce::Array<PitchPoint> { PitchPoint { 0.4, 300.0f }, PitchPoint { 0.3, 200.0f } });
    for (int i = 0; i < 6; ++i) // 24576 samples: blocks 0, 1 and a part of 2
        pull();
    const auto& pitch = source.getCollectedPitch (0);
    ASSERT_EQ (pitch.size(), 2u); // block 1's points once each, however many pulls it took
    EXPECT_EQ (pitch[0].value, 200.0f);
    EXPECT_EQ (pitch[1].value, 300.0f);

    // Seeking to where it is keeps the block and the collection; elsewhere starts anew.
    source.setNextReadPosition (source.getNextReadPosition());
    EXPECT_EQ (source.getCollectedPitch (0).size(), 2u);
    source.setNextReadPosition (0);
    EXPECT_TRUE (source.getCollectedPitch (0).empty());
}

// A track added while exporting leaves the export's channel count as it was at its start.
TEST_F (BlockingSourceTest, ReadsTheTrackListOfItsStart)
{
    stored.storeBlock (0, 0, 0.25f);
    ModelEventForwarder forwarder (stored.project, *stored.manager);
    stored.project.addTrack (std::make_unique<Track>(), -1, false);
    ASSERT_EQ (stored.manager->getNumTracks(), 2);

    const auto block = source.readBlock (0);
    EXPECT_EQ (block->audio.getNumChannels(), 2);
    EXPECT_EQ (pull().getSample (0, 0), 0.25f);
}
