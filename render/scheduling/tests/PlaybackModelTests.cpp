#include "render/scheduling/PlaybackModel.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"

#include "render/output/tests/RunWithDeadline.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace PlaybackModelTests
{
// Owns the playback model as the application model does, and keeps the events it posts.
struct Root : TopLevelObject, TopLevelMessageListener
{
    Root() : TopLevelMessageListener (0) { playback.setParent (this); }
    int32_t getChildIndex (const NestedObject*) const override { return 0; }
    int32_t getChildKind (const NestedObject*) const override { return 0; }
    NestedObject* getChild (int32_t, int32_t) const override { return const_cast<PlaybackModel*> (&playback); }

    void handleMessage (ObjectPath path, const juce::Message& event) override
    {
        if (path.getNumLevels() == 0 || path.getIndex (-1) != getId())
            return;
        if (auto* moved = dynamic_cast<const PlaybackModel::EventPlayheadMoved*> (&event))
            events.add ("moved " + juce::String (moved->position, 2) + (moved->moved ? " jump" : ""));
        else if (auto* status = dynamic_cast<const PlaybackModel::EventStatusChanged*> (&event))
            events.add ("status " + juce::String (status->status));
        else if (dynamic_cast<const PlaybackModel::EventModeChanged*> (&event) != nullptr)
            events.add ("mode");
    }

    juce::String takeEvents()
    {
        const auto taken = events.joinIntoString (", ");
        events.clear();
        return taken;
    }

    PlaybackModel playback;
    juce::StringArray events;
};

struct PlaybackModelTest : testing::Test
{
    void SetUp() override
    {
        stored.markAllRendered();
        auto& playback = root.playback;
        playback.getTransport().prepareToPlay (512, 44100.0);
        playback.setSource (&stored.manager->getAudioSource());
    }

    void TearDown() override { root.playback.stop(); }

    // A pull while playing waits until the source has blocks to play. The model's own timer may
    // already have stopped playback at the end of the material (which empties the source).
    void pull (int numSamples = 512)
    {
        auto& source = stored.manager->getAudioSource();
        auto& transport = root.playback.getTransport();
        ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return source.getNumQueuedBlocks() >= 2 || ! transport.isPlaying(); }));
        juce::AudioBuffer<float> out (2, numSamples);
        root.playback.getTransport().getNextAudioBlock ({ &out, 0, numSamples });
    }

    ql::testing::StoredProject stored { 1, 2.0 }; // 9 blocks: 2.25 s of material
    Root root;
    PlaybackModel& playback = root.playback;
};
} // namespace PlaybackModelTests

using namespace PlaybackModelTests;

TEST_F (PlaybackModelTest, StartsWhereItWasWithTheStatusOfItsMode)
{
    struct Case
    {
        bool looping, ignoreLoop;
        const char* status;
    };
    for (const auto& c : { Case { false, false, "status 0" }, Case { true, false, "status 3" }, Case { true, true, "status 1" } })
    {
        playback.seek (true, false, 12.5);
        playback.setLooping (c.looping, false);
        playback.play (c.ignoreLoop, true);
        EXPECT_DOUBLE_EQ (playback.getTransport().getCurrentPosition(), 12.5);
        EXPECT_EQ (root.takeEvents(), juce::String (c.status));
        playback.stop();
        root.takeEvents();
    }
}

TEST_F (PlaybackModelTest, PauseKeepsThePlayheadOnlyInResumeMode)
{
    playback.seek (true, false, 1.0);
    playback.play (false, true);
    pull();
    root.takeEvents();
    playback.pause();
    EXPECT_EQ (root.takeEvents(), juce::String ("status 4"));
    // The transport's resampler reads a few samples ahead.
    const auto paused = playback.getPlayhead();
    EXPECT_NEAR (paused, 1.0 + 512.0 / 44100.0, 8.0 / 44100.0);
    playback.play (false, false);
    EXPECT_DOUBLE_EQ (playback.getTransport().getCurrentPosition(), paused);

    playback.setResumeMode (false, false);
    pull();
    playback.pause();
    EXPECT_EQ (root.takeEvents(), juce::String ("status 4, moved 1.01 jump"));
}

TEST_F (PlaybackModelTest, SeeksShowThePendingPositionAndClampAtZero)
{
    playback.play (false, false);
    playback.seek (false, true, 30.0);
    EXPECT_EQ (playback.getPlayhead(), 30.0);
    EXPECT_EQ (playback.getTransport().getCurrentPosition(), 0.0); // the audio goes on where it was
    playback.seek (true, true, -2.0);
    EXPECT_EQ (playback.getPlayhead(), 0.0);
    EXPECT_EQ (root.takeEvents(), juce::String ("moved 30.00, moved 0.00 jump"));

    playback.setLoopRange (true, 5.0, 3.0);
    EXPECT_EQ (playback.getLoopStart(), 5.0);
    EXPECT_EQ (playback.getLoopEnd(), 5.0);
}

TEST_F (PlaybackModelTest, LoopingJumpsBackAtTheLoopEnd)
{
    playback.setLoopRange (false, 4.0, 8.0);
    playback.setLooping (true, false);
    playback.seekToBeginning();
    playback.play (false, false);
    root.takeEvents();
    playback.getTransport().setPosition (8.01);
    playback.timerCallback();
    EXPECT_EQ (root.takeEvents(), juce::String ("moved 4.00 jump"));
    EXPECT_EQ (playback.getTransport().getCurrentPosition(), 4.0);

    playback.setLoopRange (false, 8.0, 8.0); // an empty range never jumps
    playback.getTransport().setPosition (9.0);
    playback.timerCallback();
    EXPECT_EQ (root.takeEvents(), juce::String ("moved 9.00"));
}

TEST_F (PlaybackModelTest, SeekToEndGoesToTheEndOfTheRenderedMaterial)
{
    // Before any start, and while recording: never the metronome's endless length.
    playback.seekToEnd();
    EXPECT_DOUBLE_EQ (playback.getPlayhead(), 2.25);
    playback.record (false);
    playback.seekToEnd();
    EXPECT_DOUBLE_EQ (playback.getPlayhead(), 2.25);
    EXPECT_EQ (playback.getStatus(), PlaybackModel::recording);
}

TEST_F (PlaybackModelTest, PlayingPausesAtTheEndOfTheMaterialButRecordingRunsOn)
{
    for (const auto record : { false, true })
    {
        playback.seek (true, false, 2.2);
        playback.start (record, false, false);
        for (int i = 0; i < 8; ++i)
            pull();
        playback.timerCallback();
        EXPECT_EQ (playback.getStatus(), record ? PlaybackModel::recording : PlaybackModel::stopped);
        playback.stop();
    }
}

// No sound card: the device manager opens nothing and the transport is simply never pulled.
TEST_F (PlaybackModelTest, WorksWithoutAnAudioDevice)
{
    juce::AudioDeviceManager devices;
    devices.initialise (0, 2, nullptr, false);
    juce::AudioSourcePlayer player;
    player.setSource (&playback.getTransport());
    devices.addAudioCallback (&player);

    playback.play (false, true);
    playback.timerCallback();
    playback.stop();
    EXPECT_EQ (playback.getStatus(), PlaybackModel::stopped);

    devices.removeAudioCallback (&player);
    player.setSource (nullptr);
}

namespace PlaybackModelTests
{
// A source of ones whose length the test sets, and which remembers which threads moved it.
struct SpySource : juce::PositionableAudioSource
{
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
    {
        for (int c = 0; c < info.buffer->getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (info.buffer->getWritePointer (c, info.startSample), 1.0f, info.numSamples);
        position += info.numSamples;
    }
    void setNextReadPosition (juce::int64 p) override
    {
        const std::lock_guard<std::mutex> sl (seekersLock);
        seekers.insert (std::this_thread::get_id());
        position = p;
    }
    juce::int64 getNextReadPosition() const override { return position.load(); }
    juce::int64 getTotalLength() const override { return length.load(); }
    bool isLooping() const override { return false; }

    std::atomic<juce::int64> position { 0 }, length { 1000 };
    std::mutex seekersLock;
    std::set<std::thread::id> seekers;
};

// Pulls on a thread of its own, as the sound card does.
struct AudioThread
{
    explicit AudioThread (juce::AudioSource& s) : source (s) {}

    // The samples of one pull; waits for it.
    juce::AudioBuffer<float> pull (int numSamples = 256)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        std::thread ([&] { source.getNextAudioBlock ({ &out, 0, numSamples }); }).join();
        return out;
    }

    juce::AudioSource& source;
};
} // namespace PlaybackModelTests

// Past the end of the material the extender counts on in silence; when the material grows past
// the position, the message thread (not the audio thread) moves the source ahead of it, and the
// audio thread joins the source on the very sample.
TEST (AudioSourceExtender, TheAudioThreadOnlyReadsAndFollowsTheGrowingMaterial)
{
    SpySource source;
    AudioSourceExtender extender (source);
    extender.prepareToPlay (256, 44100.0);
    AudioThread audio (extender);

    EXPECT_EQ (audio.pull().getSample (0, 255), 1.0f);
    for (int i = 0; i < 7; ++i)
        audio.pull();
    EXPECT_EQ (extender.getNextReadPosition(), 2048);
    EXPECT_EQ (source.getNextReadPosition(), 1024); // whole pulls while it was below its length

    source.length = 100000;
    EXPECT_EQ (audio.pull().getMagnitude (0, 256), 0.0f); // the audio thread does not seek
    extender.followMaterial();
    const auto joinAt = source.getNextReadPosition();
    EXPECT_EQ (joinAt, 2304 + 2205); // 50 ms ahead

    juce::int64 blockStart = extender.getNextReadPosition();
    auto out = audio.pull();
    for (; blockStart + 256 <= joinAt; blockStart += 256)
    {
        ASSERT_EQ (out.getMagnitude (0, 256), 0.0f) << blockStart;
        out = audio.pull();
    }
    const auto silent = (int) (joinAt - blockStart);
    EXPECT_EQ (out.getMagnitude (0, 0, silent), 0.0f);
    EXPECT_EQ (out.getSample (0, silent), 1.0f);
    EXPECT_EQ (extender.getNextReadPosition(), source.getNextReadPosition());

    const std::lock_guard<std::mutex> sl (source.seekersLock);
    EXPECT_EQ (source.seekers, std::set<std::thread::id> { std::this_thread::get_id() });
}

// The message thread holds the render manager's lock for a whole track edit: a callback, in the
// material or past its end, must not wait for it.
TEST_F (PlaybackModelTest, TheAudioCallbackNeverWaitsForTheRenderManager)
{
    for (const auto position : { 0.5, 5.0 })
    {
        SCOPED_TRACE (position);
        playback.seek (true, false, position);
        playback.play (true, false);
        pull();

        std::atomic<bool> release { false };
        std::atomic<bool> held { false };
        ql::testing::BlockingCall<void> edit ([&] {
            const juce::ScopedLock sl (stored.manager->getLock());
            held = true;
            while (! release)
                std::this_thread::yield();
        });
        while (! held)
            std::this_thread::yield();

        ql::testing::BlockingCall<void> callback ([this] {
            juce::AudioBuffer<float> out (2, 512);
            playback.getTransport().getNextAudioBlock ({ &out, 0, 512 });
        });
        EXPECT_TRUE (callback.finishes());
        release = true;
        ASSERT_TRUE (edit.finishes());
        ASSERT_TRUE (callback.finishes());
        playback.stop();
    }
}

// Closing the project frees its playback source while the sound card pulls it: the playback
// model lets go of it first and says playback stopped.
TEST_F (PlaybackModelTest, ASourceThatGoesDetachesItselfWhilePlaying)
{
    playback.play (true, false); // on into the silence past the material, so it never pauses
    std::atomic<bool> stop { false };
    ql::testing::BlockingCall<void> callbacks ([this, &stop] {
        juce::AudioBuffer<float> out (2, 512);
        while (! stop)
            playback.getTransport().getNextAudioBlock ({ &out, 0, 512 });
    });
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([this] { return playback.getPlayhead() > 0.1; }));
    root.takeEvents();

    stored.manager.reset();
    EXPECT_EQ (playback.getStatus(), PlaybackModel::stopped);
    EXPECT_EQ (root.takeEvents(), juce::String ("status 4"));
    ql::testing::runMessageLoopUntil ([] { return false; }, 20);
    stop = true;
    ASSERT_TRUE (callbacks.finishes());
    playback.play (false, true); // no source: nothing happens
    EXPECT_EQ (playback.getStatus(), PlaybackModel::stopped);
}

// Seeks while the sound card pulls: a callback that was under way never puts the playhead back
// where it was before the seek.
TEST_F (PlaybackModelTest, SeeksWhilePlayingAreNeverUndoneByTheCallback)
{
    playback.play (true, false);
    std::atomic<bool> stop { false };
    std::atomic<int> callbacks { 0 };
    ql::testing::BlockingCall<void> audio ([this, &stop, &callbacks] {
        juce::AudioBuffer<float> out (2, 512);
        while (! stop)
        {
            playback.getTransport().getNextAudioBlock ({ &out, 0, 512 });
            ++callbacks;
            std::this_thread::sleep_for (std::chrono::microseconds (500)); // about 20 times real time
        }
    });

    for (int round = 0; round < 200 && ! HasFailure(); ++round)
    {
        const auto target = round % 2 == 0 ? 0.2 : 1.6;
        // Counted before the seek: a callback may start the moment the seek lets go.
        const auto seen = callbacks.load();
        playback.seek (true, false, target);
        const auto deadline = juce::Time::getMillisecondCounter() + ql::testing::eventTimeoutMs;
        while (callbacks.load() < seen + 3 && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        // Never before the target, and no further on than the callbacks since the seek played
        // (plus the three samples the transport's resampler reads ahead of what it plays).
        const auto position = playback.getTransport().getCurrentPosition();
        const auto played = ((callbacks.load() - seen + 1) * 512 + 3) / 44100.0;
        EXPECT_GE (position, target - 1e-9) << "round " << round;
        EXPECT_LE (position, target + played + 1e-9) << "round " << round;
    }
    stop = true;
    ASSERT_TRUE (audio.finishes());
}

// Stop and play again, over and over, while the block at the playhead is not rendered and the
// job that would render it is held back (no render thread runs it): the loader is after that
// block whenever the message thread restarts playback. No restart may wait for the block; a
// restart that does never returns, so a watchdog ends its wait by aborting the source's reads,
// and the test fails instead of hanging. Once the block is rendered, it plays.
TEST (PlaybackModelRestart, StopAndPlayOverUnrenderedBlocksNeverWaitForThem)
{
    ql::testing::StoredProject stored { 1, 2.0 };
    Root root;
    auto& playback = root.playback;
    auto& source = stored.manager->getAudioSource();
    playback.getTransport().prepareToPlay (512, 44100.0);
    playback.setSource (&source);

    juce::WaitableEvent cyclesDone;
    std::atomic<bool> rescued { false };
    ql::testing::BlockingCall<void> watchdog ([&] {
        if (cyclesDone.wait (ql::testing::eventTimeoutMs))
            return;
        rescued = true;
        source.abortReads();
    });
    for (int cycle = 0; cycle < 1000 && ! rescued; ++cycle)
    {
        playback.play (false, true);
        playback.stop();
    }
    playback.play (false, true);
    cyclesDone.signal();
    ASSERT_TRUE (watchdog.finishes());
    ASSERT_FALSE (rescued) << "a restart waited for rendering";

    stored.storeBlock (0, 0, 0.5f);
    stored.storeBlock (0, 1, 0.5f);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&source] { return source.getNumQueuedBlocks() >= 2; }));
    juce::AudioBuffer<float> out (2, 512);
    playback.getTransport().getNextAudioBlock ({ &out, 0, 512 });
    EXPECT_GT (out.getMagnitude (0, 256, 256), 0.25f);
    playback.stop();
}
