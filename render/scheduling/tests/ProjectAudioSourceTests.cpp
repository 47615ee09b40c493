#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/tests/ModelEventForwarder.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include "render/output/tests/RunWithDeadline.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

using namespace LRS;

namespace ProjectAudioSourceTests
{
constexpr int blockSize = 11025;

// Block b of track 0 holds the value (b + 1) / 64 throughout.
float levelOf (int block) { return (float) (block + 1) / 64.0f; }

struct ProjectAudioSourceTest : testing::Test
{
    void store (int block) { stored.storeBlock (0, block, levelOf (block)); }

    void prepare()
    {
        source = &stored.manager->getAudioSource();
        source->prepareToPlay (512, 44100.0);
    }

    bool awaitQueued (int count)
    {
        return ql::testing::runMessageLoopUntil ([this, count] { return source->getNumQueuedBlocks() >= count; });
    }

    juce::AudioBuffer<float> pull (int numSamples = 512)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        source->getNextAudioBlock ({ &out, 0, numSamples });
        return out;
    }

    ql::testing::StoredProject stored { 1, 2.0, blockSize };
    ProjectAudioSource* source = nullptr;
};
} // namespace ProjectAudioSourceTests

using namespace ProjectAudioSourceTests;

TEST_F (ProjectAudioSourceTest, ReadsEveryGroupOfTheTracksIntoTheirChannels)
{
    ql::testing::StoredProject two { 2, 2.0, blockSize };
    two.storeBlock (0, 1, 0.25f, 0.125f, juce::Array<PitchPoint> { PitchPoint { 0.3, 220.0f }, PitchPoint { 0.26, 440.0f } });
    two.storeBlock (1, 1, 0.5f);
    ProjectOutputReader reader (*two.manager);
    ASSERT_EQ (reader.getNumBlocks(), 9); // 2 s and the tail, in quarter-second blocks

    const auto block = reader.readBlock (1);
    ASSERT_EQ (block->audio.getNumChannels(), 4);
    for (const auto& [channel, value] : { std::pair { 0, 0.25f }, { 1, 0.125f }, { 2, 0.5f }, { 3, 0.0f } })
        EXPECT_EQ (block->audio.getSample (channel, 100), value) << channel;
    ASSERT_EQ (block->pitch[1].size(), 2u);
    EXPECT_EQ (block->pitch[1][0].time, 0.26);
    EXPECT_TRUE (block->pitch[2].empty());

    // Beyond every group, and before the start: silence at once.
    EXPECT_TRUE (reader.readBlock (40)->audio.hasBeenCleared());
    EXPECT_TRUE (reader.readBlock (-1)->audio.hasBeenCleared());

    // The record track is left out while recording.
    reader.setRecordTrack (two.project.getTrack (1));
    reader.setRecording (true);
    EXPECT_EQ (reader.readBlock (1)->audio.getSample (2, 0), 0.0f);
    reader.setRecording (false);
    EXPECT_EQ (reader.readBlock (1)->audio.getSample (2, 0), 0.5f);

    // Nor does its rendering hold the read up.
    reader.setRecording (true);
    two.storeBlock (0, 3, 0.25f);
    ql::testing::BlockingCall<float> read ([&reader] { return reader.readBlock (3)->audio.getSample (0, 0); });
    ASSERT_TRUE (read.finishes());
    EXPECT_EQ (read.get(), 0.25f);
}

// A read waiting for an unrendered block holds no lock a track edit needs.
TEST_F (ProjectAudioSourceTest, AReadWaitingForRenderingLetsTrackEditsThrough)
{
    ProjectOutputReader reader (*stored.manager);
    ql::testing::BlockingCall<float> read ([&reader] { return reader.readBlock (2)->audio.getSample (0, 0); });
    EXPECT_FALSE (read.finishesWithin (std::chrono::milliseconds (20)));

    ql::testing::BlockingCall<void> edit ([this] { const juce::ScopedLock sl (stored.manager->getLock()); });
    EXPECT_TRUE (edit.finishes());

    store (2);
    ASSERT_TRUE (read.finishes());
    EXPECT_EQ (read.get(), levelOf (2));
}

TEST_F (ProjectAudioSourceTest, PreRollThenPlaysAcrossBlocksWithAFadeIn)
{
    prepare();
    EXPECT_TRUE (pull().hasBeenCleared()); // nothing rendered yet
    store (0);
    ASSERT_TRUE (awaitQueued (1));
    EXPECT_TRUE (pull().hasBeenCleared()); // waits for a second block
    store (1);
    ASSERT_TRUE (awaitQueued (2));

    auto out = pull();
    EXPECT_EQ (source->getNextReadPosition(), 512);
    for (int i = 0; i <= ProjectAudioSource::fadeLength; ++i)
        ASSERT_FLOAT_EQ (out.getSample (1, i), levelOf (0) * (float) i / 32.0f) << i;
    EXPECT_FLOAT_EQ (out.getSample (0, 511), levelOf (0));

    // A callback that straddles two blocks: 100 samples of block 0, 412 of block 1.
    while (source->getNextReadPosition() + 1024 < blockSize)
        pull();
    pull (blockSize - 100 - (int) source->getNextReadPosition());
    out = pull();
    EXPECT_EQ (source->getNextReadPosition(), blockSize + 412);
    EXPECT_FLOAT_EQ (out.getSample (0, 99), levelOf (0));
    EXPECT_FLOAT_EQ (out.getSample (0, 100), levelOf (1));
    EXPECT_FLOAT_EQ (out.getSample (0, 511), levelOf (1));
    // After a seek one queued block is enough to play again.
    store (3); // block 4 is never rendered
    source->setNextReadPosition (3 * blockSize);
    ASSERT_TRUE (awaitQueued (1));
    out = pull();
    EXPECT_EQ (source->getNumQueuedBlocks(), 1);
    EXPECT_FLOAT_EQ (out.getSample (0, 100), levelOf (3));
}

TEST_F (ProjectAudioSourceTest, SeeksRestartAtTheNewBlockAndDropBlocksReadForTheOldOne)
{
    prepare();
    // The producer is waiting for block 0 when the seek moves playback to block 5.
    ASSERT_FALSE (ql::testing::runMessageLoopUntil ([this] { return source->getNumQueuedBlocks() > 0; }, 30));
    source->setNextReadPosition (5 * blockSize + 10);
    store (5);
    store (0); // the wait ends; the block of the old position must not be queued
    ASSERT_TRUE (awaitQueued (1));
    store (6);
    ASSERT_TRUE (awaitQueued (2));

    const auto out = pull();
    EXPECT_EQ (out.getSample (0, 0), 0.0f); // fades in again
    EXPECT_FLOAT_EQ (out.getSample (0, 100), levelOf (5));

    // Seeking to where it is changes nothing: no flush, no new fade.
    const auto queued = source->getNumQueuedBlocks();
    source->setNextReadPosition (source->getNextReadPosition());
    EXPECT_EQ (source->getNumQueuedBlocks(), queued);
    EXPECT_FLOAT_EQ (pull().getSample (0, 0), levelOf (5));
}

// Quick double seeks, as clicks on the ruler make them: each time the loader reads on at the
// last position at once, and that block plays, never one of the position given up.
TEST_F (ProjectAudioSourceTest, QuickDoubleSeeksPlayTheLastPosition)
{
    for (int b = 0; b < 8; ++b)
        store (b);
    prepare();
    ASSERT_TRUE (awaitQueued (2));
    juce::Random random (78);
    for (int i = 0; i < 2000; ++i)
    {
        const auto given = random.nextInt (7), last = random.nextInt (7);
        source->setNextReadPosition (given * blockSize + 1);
        source->setNextReadPosition (last * blockSize + 100);
        ASSERT_TRUE (awaitQueued (2)) << "seek " << i;
        ASSERT_FLOAT_EQ (pull().getSample (0, 200), levelOf (last)) << "seek " << i;
    }
}

// The playback reader sleeps while the block it needs renders, and is woken by whatever may make
// that block readable: the block rendered, the chunks cut short (beyond them every block counts as
// rendered), or a track gone. It once slept a fixed time through all of these.
TEST_F (ProjectAudioSourceTest, ReadersAreToldWhenABlockMayHaveBecomeReadable)
{
    ql::testing::StoredProject two { 2, 2.0, blockSize };
    ModelEventForwarder forwarder (two.project, *two.manager);
    struct CountingReader : ProjectManager::BlockReader
    {
        void blocksMayBeReadable() override { ++told; }
        std::atomic<int> told { 0 };
    } reader;
    two.manager->addBlockReader (&reader);

    struct Case
    {
        const char* change;
        std::function<void()> make;
    };
    const Case cases[] {
        { "a block rendered", [&] { two.storeBlock (0, 2, 0.5f); } },
        { "the chunks cut short", [&] { two.group (1).setLength (1.0); } },
        { "a track gone", [&] { two.project.removeTrack (1, false); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.change);
        const auto before = reader.told.load();
        c.make();
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        EXPECT_GT (reader.told.load(), before);
    }
    two.manager->removeBlockReader (&reader);

    // The playback source is one such reader: a block stored while it waits is queued.
    prepare();
    ASSERT_FALSE (ql::testing::runMessageLoopUntil ([this] { return source->getNumQueuedBlocks() > 0; }, 30));
    store (0);
    EXPECT_TRUE (awaitQueued (1));
}

// The loader looks again when a block is rendered or a seek is made, never only after its
// fall-back wait, here longer than the test's patience. Each block is rendered just after the
// one before it was queued, often while the loader looks for it (where a wake was once lost);
// the seeks come while the loader waits for a block.
TEST (ProjectAudioSourceWakes, TheLoaderReadsOnThroughWakesAlone)
{
    constexpr int blocks = 40;
    ql::testing::StoredProject stored { 1, blocks * 0.25, blockSize };
    ProjectAudioSource playback (*stored.manager, 4, 10 * 60 * 1000);
    const auto store = [&stored] (int b) { stored.storeBlock (0, b, levelOf (b)); };
    const auto queued = [&playback] (int count) {
        return ql::testing::runMessageLoopUntil ([&] { return playback.getNumQueuedBlocks() >= count; });
    };
    // One block played: the last sample of it.
    const auto play = [&playback] {
        juce::AudioBuffer<float> out (2, blockSize);
        playback.getNextAudioBlock ({ &out, 0, blockSize });
        return out.getSample (0, blockSize - 1);
    };

    playback.prepareToPlay (blockSize, 44100.0);
    store (0);
    store (1);
    ASSERT_TRUE (queued (2));
    const auto far = blocks - 1;
    store (far);
    for (int b = 2; b < far; ++b)
    {
        ASSERT_FLOAT_EQ (play(), levelOf (b - 2));
        store (b);
        ASSERT_TRUE (queued (2)) << "block " << b << " queued once rendered";
        if (b % 4 != 0)
            continue;
        const auto back = playback.getNextReadPosition();
        playback.setNextReadPosition (far * blockSize);
        ASSERT_TRUE (queued (1)) << "the far block queued after a seek, at block " << b;
        playback.setNextReadPosition (back);
        ASSERT_TRUE (queued (2)) << "blocks " << b - 1 << " and " << b << " queued after a seek back";
    }
}

TEST_F (ProjectAudioSourceTest, ReadAheadStopsAtTheThreshold)
{
    for (const auto& [capacity, threshold] : { std::pair { 1, 2 }, { 8, 8 } })
    {
        ql::testing::StoredProject project { 1, 4.0, blockSize };
        project.manager->setPlaybackBufferCapacity (capacity);
        auto& playback = project.manager->getAudioSource();
        EXPECT_EQ (playback.getQueueThreshold(), threshold);
        project.markAllRendered();
        playback.prepareToPlay (512, 44100.0);
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return playback.getNumQueuedBlocks() == threshold; }));
        ql::testing::runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_EQ (playback.getNumQueuedBlocks(), threshold);
    }
}

TEST_F (ProjectAudioSourceTest, LengthIsTheRenderedMaterialUnlessRecording)
{
    source = &stored.manager->getAudioSource();
    EXPECT_EQ (source->getTotalLength(), 9 * blockSize); // not recording before a start
    source->setRecording (true);
    EXPECT_EQ (source->getTotalLength(), MetronomeAudioSource::totalLength);
    EXPECT_EQ (source->getRenderedLength(), 9 * blockSize);
}

TEST_F (ProjectAudioSourceTest, MetronomeFollowsTheSettingsAndRecording)
{
    source = &stored.manager->getAudioSource();
    struct Case
    {
        bool enabled, alwaysOn, recording, sounds;
    };
    for (const auto& c : { Case { true, true, false, true }, Case { true, false, false, false }, Case { true, false, true, true },
                           Case { false, true, true, false } })
    {
        source->setRecording (c.recording);
        source->setMetronomeSettings (c.enabled, c.alwaysOn);
        EXPECT_EQ (source->getMetronome().isEnabled(), c.sounds);
    }
}

// New, Open or a restart while the producer waits for a block that is never rendered.
TEST_F (ProjectAudioSourceTest, TearDownWhileWaitingForRenderingFinishes)
{
    prepare();
    ASSERT_FALSE (ql::testing::runMessageLoopUntil ([this] { return source->getNumQueuedBlocks() > 0; }, 30));
    ql::testing::BlockingCall<void> tearDown ([this] { stored.manager.reset(); });
    EXPECT_TRUE (tearDown.finishes());
}

// A small "blockSize" setting: one device callback runs through several blocks.
TEST (ProjectAudioSourceSmallBlocks, ACallbackLongerThanABlockPlaysThemAll)
{
    constexpr int small = 256;
    ql::testing::StoredProject stored { 1, 1.0, small };
    for (int b = 0; b < 6; ++b)
        stored.storeBlock (0, b, levelOf (b));
    auto& source = stored.manager->getAudioSource();
    source.prepareToPlay (1000, 44100.0);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&source] { return source.getNumQueuedBlocks() >= 4; }));

    juce::AudioBuffer<float> out (2, 1000);
    source.getNextAudioBlock ({ &out, 0, 1000 });
    EXPECT_EQ (source.getNextReadPosition(), 1000);
    for (int b = 1; b < 4; ++b)
        EXPECT_FLOAT_EQ (out.getSample (0, b * small + 10), levelOf (b)) << b;
}

// Rendering falls behind playback: the queue runs dry, and the next block to arrive fades in
// again rather than starting at full level, whether the queue ran dry inside a callback or
// exactly at the end of one.
TEST (ProjectAudioSourceDry, PlaybackFadesInAgainAfterTheQueueRanDry)
{
    for (const auto dryInsideACallback : { true, false })
    {
        SCOPED_TRACE (dryInsideACallback ? "inside a callback" : "at the end of a callback");
        ql::testing::StoredProject stored { 1, 2.0, blockSize };
        auto& source = stored.manager->getAudioSource();
        const auto pull = [&source] (int numSamples) {
            juce::AudioBuffer<float> out (2, numSamples);
            source.getNextAudioBlock ({ &out, 0, numSamples });
            return out;
        };
        const auto awaitQueued = [&source] (int count) {
            return ql::testing::runMessageLoopUntil ([&] { return source.getNumQueuedBlocks() >= count; });
        };
        for (int b = 0; b < 2; ++b)
            stored.storeBlock (0, b, levelOf (b));
        source.prepareToPlay (512, 44100.0);
        ASSERT_TRUE (awaitQueued (2));

        // Play up to 100 samples before the end of block 1, then past its end or exactly to it.
        while (source.getNextReadPosition() + 512 < 2 * blockSize - 100)
            pull (512);
        pull ((int) (2 * blockSize - 100 - source.getNextReadPosition()));
        const auto last = pull (dryInsideACallback ? 512 : 100);
        EXPECT_FLOAT_EQ (last.getSample (0, 99), levelOf (1));
        EXPECT_EQ (pull (512).getMagnitude (0, 0, 512), 0.0f); // nothing queued: silence

        stored.storeBlock (0, 2, levelOf (2));
        ASSERT_TRUE (awaitQueued (1));
        const auto out = pull (512);
        for (int i = 0; i <= ProjectAudioSource::fadeLength; ++i)
            ASSERT_FLOAT_EQ (out.getSample (0, i), levelOf (2) * (float) i / 32.0f) << i;
        EXPECT_EQ (source.getNextReadPosition(), 2 * blockSize + 512);
    }
}
