#include "render/scheduling/ProjectBouncer.h"
#include "render/scheduling/tests/FileSizeLimit.h"
#include "render/scheduling/tests/ModelEventForwarder.h"
#include "render/scheduling/tests/StoredProjectFixture.h"

#include "render/output/tests/RunWithDeadline.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>


using namespace LRS;

namespace ProjectBouncerTests
{
// Two tracks singing the default tone, bounced into a fresh folder.
struct ProjectBouncerTest : testing::Test
{
    explicit ProjectBouncerTest (double noteSeconds = 2.0, int renderThreads = 2) : stored (2, noteSeconds, 11025, 2, renderThreads)
    {
        folder.createDirectory();
        auto& config = stored.project.getRenderConfig();
        config.destination = folder.getFullPathName();
        for (int t = 0; t < 2; ++t)
            stored.project.getTrack (t)->renderEnabled = true;
        stored.project.getTrack (0)->name = "A";
        stored.project.getTrack (1)->name = "B";
    }

    ~ProjectBouncerTest() override { folder.deleteRecursively(); }

    ProjectBouncer& bouncer() { return stored.manager->getBouncer(); }

    bool bounce()
    {
        return bouncer().start() && ql::testing::runMessageLoopUntil ([this] { return ! bouncer().isRunning(); }, ql::testing::heavyWorkTimeoutMs);
    }

    struct WavInfo
    {
        int channels = 0, bits = 0;
        double rate = 0.0;
        juce::int64 length = 0;
        float magnitude = 0.0f;
    };

    WavInfo read (const juce::String& name) const
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (folder.getChildFile (name)));
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return { (int) reader->numChannels, (int) reader->bitsPerSample, reader->sampleRate, reader->lengthInSamples,
                 audio.getMagnitude (0, audio.getNumSamples()) };
    }

    juce::StringArray listFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories + juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getFileName());
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bounce-" + juce::Uuid().toString());
    ql::testing::StoredProject stored;
};

struct LongProjectBouncerTest : ProjectBouncerTest
{
    LongProjectBouncerTest() : ProjectBouncerTest (9.9) {} // 40 blocks: 441000 samples
};

// No render threads: the test says which blocks are rendered, so an export can be held at a
// block that never renders, past its wait for active render jobs.
struct StalledBouncerTest : ProjectBouncerTest
{
    StalledBouncerTest() : ProjectBouncerTest (2.0, 0) { existing.replaceWithText ("keep me"); }

    // Starts an export that stops at block `stall` of track 0 and waits until it is there,
    // without the message loop, so that nothing posted by the export runs meanwhile.
    bool startStalledAt (int stall)
    {
        for (int t = 0; t < 2; ++t)
        {
            stored.group (t).updateLength();
            for (int b = 0; b < stored.group (t).getOutputBuffer()->getNumBlocks(); ++b)
                if (t != 0 || b != stall)
                    stored.storeBlock (t, b, 0.25f);
        }
        // The jobs of the first render never run; gone, they do not hold the export back.
        stored.scheduler.cancelAll();
        if (! bouncer().start())
            return false;
        const auto total = (double) bouncer().getSource().getTotalLength();
        const auto stalledAt = (double) (stall * 11025 - ProjectBouncer::sliceLength) / total;
        if (! waitWithoutMessages ([&] { return bouncer().getProgress() >= stalledAt; }))
            return false;
        // The slice that needs the block starts right after the last one ended; nothing marks it.
        juce::Thread::sleep (20);
        return true;
    }

    static bool waitWithoutMessages (const std::function<bool()>& condition)
    {
        for (const auto deadline = juce::Time::getMillisecondCounter() + ql::testing::heavyWorkTimeoutMs; juce::Time::getMillisecondCounter() < deadline;)
        {
            if (condition())
                return true;
            juce::Thread::sleep (1);
        }
        return condition();
    }

    const juce::File existing = folder.getChildFile ("untitled_MixDown.wav");
};
} // namespace ProjectBouncerTests

using namespace ProjectBouncerTests;

TEST_F (ProjectBouncerTest, TwoTracksBounceToFilesThatReadBack)
{
    struct Case
    {
        int numChannels, aspirationFormat, bitDepth, sampleRate;
        juce::StringArray files;
        int mainChannels;
    };
    const Case cases[] {
        { 1, 0, 16, 44100, { "untitled_A.wav", "untitled_B.wav", "untitled_MixDown.wav" }, 1 },
        { 2, 3, 24, 48000, { "untitled_A.wav", "untitled_B.wav", "untitled_MixDown.wav" }, 4 },
        { 1, 2, 32, 44100, { "untitled_A.wav", "untitled_A_Asp.wav", "untitled_B.wav", "untitled_B_Asp.wav", "untitled_MixDown.wav", "untitled_MixDown_Asp.wav" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.aspirationFormat);
        folder.deleteRecursively();
        folder.createDirectory();
        auto& config = stored.project.getRenderConfig();
        config.numChannels = c.numChannels;
        config.aspirationFormat = c.aspirationFormat;
        config.bitDepth = c.bitDepth;
        config.sampleRate = c.sampleRate;
        ASSERT_TRUE (bounce());
        EXPECT_EQ (bouncer().getLastError(), juce::String());
        EXPECT_EQ (listFolder(), c.files);

        for (const auto& name : c.files)
        {
            SCOPED_TRACE (name);
            const auto info = read (name);
            EXPECT_EQ (info.channels, name.contains ("_Asp") ? c.numChannels : c.mainChannels);
            EXPECT_EQ (info.bits, c.bitDepth);
            EXPECT_EQ (info.rate, (double) c.sampleRate);
            // Whole slices covering the 2.25 s rendered, at the export rate.
            EXPECT_EQ (info.length % ProjectBouncer::sliceLength, 0);
            EXPECT_GE (info.length, (juce::int64) (2.25 * c.sampleRate) - ProjectBouncer::sliceLength);
            EXPECT_LE (info.length, (juce::int64) (2.25 * c.sampleRate) + 2 * ProjectBouncer::sliceLength);
            if (! name.contains ("_Asp"))
            {
                EXPECT_GT (info.magnitude, 0.01f);
            }
        }
    }
}

// Mono files hold both sides summed and halved, with the mixer settings of the export's start.
TEST_F (ProjectBouncerTest, AMonoFileOfATrackPannedHardLeftHoldsHalfItsLevel)
{
    stored.project.getTrack (0)->mixer.pan = -1.0;
    stored.project.getRenderConfig().exportMixDown = false;
    ASSERT_TRUE (bounce());
    const auto panned = read ("untitled_A.wav").magnitude, centred = read ("untitled_B.wav").magnitude;
    ASSERT_GT (centred, 0.01f);
    EXPECT_NEAR (panned / centred, 0.5f, 0.01f);
}

TEST_F (ProjectBouncerTest, StartsOnceAndRestoresTheThrottleFactor)
{
    stored.manager->setThrottleFactor (0.4);
    EXPECT_TRUE (bouncer().start());
    EXPECT_FALSE (bouncer().start());
    EXPECT_EQ (stored.manager->getThrottleFactor(), 1.0);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return ! bouncer().isRunning() && stored.manager->getThrottleFactor() == 0.4; }, ql::testing::heavyWorkTimeoutMs));
}

// Names from tracks that collide with each other or with the mix-down get files of their own.
TEST_F (ProjectBouncerTest, CollidingNamesGetDistinctFiles)
{
    stored.project.getRenderConfig().filename = "%T";
    stored.project.getTrack (0)->name = "Lead Vox";
    stored.project.getTrack (1)->name = "MixDown";
    stored.project.getRenderConfig().exportPitch = true;
    ASSERT_TRUE (bounce());
    EXPECT_EQ (listFolder(), juce::StringArray ({ "Lead_Vox.pitch.txt", "Lead_Vox.wav", "MixDown.wav", "MixDown_2.pitch.txt", "MixDown_2.wav" }));

    stored.project.getTrack (1)->name = "Lead_Vox";
    folder.deleteRecursively();
    folder.createDirectory();
    ASSERT_TRUE (bounce());
    EXPECT_TRUE (folder.getChildFile ("Lead_Vox_2.wav").existsAsFile());
}

TEST_F (ProjectBouncerTest, AFailedStartLeavesEveryFileAsItWas)
{
    const auto existing = folder.getChildFile ("untitled_MixDown.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));
    stored.project.getRenderConfig().bitDepth = 12; // no writer for it
    EXPECT_FALSE (bouncer().start());
    EXPECT_FALSE (bouncer().isRunning());
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (listFolder(), juce::StringArray ("untitled_MixDown.wav"));

    stored.project.getRenderConfig().filename = "../%t"; // outside the chosen folder
    stored.project.getRenderConfig().bitDepth = 16;
    EXPECT_FALSE (bouncer().start());
    EXPECT_EQ (listFolder(), juce::StringArray ("untitled_MixDown.wav"));
}

TEST_F (ProjectBouncerTest, AFileThatCannotBeWrittenIsReported)
{
    ASSERT_TRUE (bouncer().start());
    // Something else takes the target's place while the export runs.
    ASSERT_TRUE (folder.getChildFile ("untitled_A.wav").getChildFile ("x").create());
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return ! bouncer().isRunning(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_TRUE (bouncer().getLastError().contains ("untitled_A.wav"));
    EXPECT_TRUE (folder.getChildFile ("untitled_B.wav").existsAsFile());
}

// Tracks added and removed while exporting: the export keeps the tracks of its start.
TEST_F (ProjectBouncerTest, TrackEditsDuringTheExportLeaveItWhole)
{
    ModelEventForwarder forwarder (stored.project, *stored.manager);
    ASSERT_TRUE (bouncer().start());
    stored.project.addTrack (std::make_unique<Track>(), 0, false);
    stored.project.addTrack (std::make_unique<Track>(), -1, false);
    stored.project.removeTrack (1, false);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([this] { return ! bouncer().isRunning(); }, ql::testing::heavyWorkTimeoutMs));
    EXPECT_EQ (bouncer().getLastError(), juce::String());
    EXPECT_GT (read ("untitled_B.wav").magnitude, 0.01f);
}

// Closing the project while the export waits for a block that is never rendered.
TEST_F (ProjectBouncerTest, TearDownDuringAnExportFinishes)
{
    ASSERT_TRUE (bouncer().start());
    stored.group (1).invalidate (0.0, 1.0);
    ql::testing::BlockingCall<void> tearDown ([this] { stored.manager.reset(); });
    EXPECT_TRUE (tearDown.finishes());
}

// The throttle restore is posted to the message thread; the project may be closed before it runs.
TEST_F (ProjectBouncerTest, ARestorePostedAfterTheProjectClosedDoesNothing)
{
    ASSERT_TRUE (bouncer().start());
    bouncer().cancel();
    ASSERT_FALSE (bouncer().isRunning());
    stored.manager.reset();
    ql::testing::runMessageLoopUntil ([] { return false; }, 50);
}

TEST_F (LongProjectBouncerTest, PitchFilesHoldOneLineEvery10Milliseconds)
{
    auto& config = stored.project.getRenderConfig();
    config.exportPitch = true;
    config.exportMixDown = false;
    ASSERT_TRUE (bounce());
    EXPECT_FALSE (folder.getChildFile ("untitled_MixDown.pitch.txt").exists());

    const auto text = folder.getChildFile ("untitled_A.pitch.txt").loadFileAsString();
    const auto lines = juce::StringArray::fromTokens (text, "\n", "");
    ASSERT_EQ (lines.size(), 1000);
    EXPECT_TRUE (lines[0].startsWith ("0,"));
    EXPECT_TRUE (lines[999].startsWith ("9.99,"));
    EXPECT_TRUE (lines[0].endsWith ("\r"));
    EXPECT_FALSE (text.endsWith ("\n"));
    // The note sings middle C throughout, with the default vibrato.
    EXPECT_NEAR (lines[500].fromFirstOccurrenceOf (",", false, false).getDoubleValue(), 261.6, 15.0);
}

// Playing with a playhead that never moves (no device pulls the audio): the playback window
// stands still, and the export still gets every chunk rendered.
TEST_F (LongProjectBouncerTest, APlayheadThatStandsStillHoldsNoExportBack)
{
    stored.manager->setPlaybackStatus (true, false, 0.0);
    ASSERT_TRUE (bounce());
    EXPECT_EQ (bouncer().getLastError(), juce::String());
    for (int t = 0; t < 2; ++t)
    {
        const auto flags = stored.group (t).getRenderedChunks();
        EXPECT_EQ (std::count (flags.begin(), flags.end(), false), 0) << t;
    }
    stored.manager->setPlaybackStatus (false, false, -1.0);
}

// Only an export that reached the end replaces files: a cancel or the project closing, here
// while the export waits for a block that never renders, removes the temporary files, keeps
// what was there and says why. A cancel does not wait for the render either.
TEST_F (StalledBouncerTest, AnExportThatDoesNotCompleteReplacesNothing)
{
    struct Case
    {
        const char* what;
        std::function<void (StalledBouncerTest&)> stop;
        const char* reason;
    };
    const Case cases[] = {
        { "closing the project", [] (StalledBouncerTest& test) { test.stored.manager.reset(); }, nullptr },
        { "cancel", [] (StalledBouncerTest& test) { test.bouncer().cancel(); }, "The export was cancelled." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (stored.manager == nullptr)
            stored.manager = std::make_unique<ProjectManager> (&stored.scheduler, stored.project, OutputBuffer::Format { 0, 11025, 44100, 2 });
        ASSERT_TRUE (startStalledAt (4));
        c.stop (*this);
        if (c.reason != nullptr)
        {
            ASSERT_TRUE (waitWithoutMessages ([this] { return ! bouncer().isRunning(); }));
            EXPECT_EQ (bouncer().getLastError(), c.reason);
        }
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
        EXPECT_EQ (listFolder(), juce::StringArray ("untitled_MixDown.wav"));
    }

    // After a cancel the next export runs to the end and replaces the files.
    ASSERT_TRUE (startStalledAt (-1));
    ASSERT_TRUE (waitWithoutMessages ([this] { return ! bouncer().isRunning(); }));
    EXPECT_EQ (bouncer().getLastError(), juce::String());
    EXPECT_NE (existing.loadFileAsString(), "keep me");
}

// The first export's restore is still queued when the second starts: the user's factor must
// survive both.
TEST_F (StalledBouncerTest, TwoExportsInARowRestoreTheUsersThrottleFactor)
{
    stored.manager->setThrottleFactor (0.4);
    for (int run = 0; run < 2; ++run)
    {
        SCOPED_TRACE (run);
        ASSERT_TRUE (startStalledAt (-1)); // every block rendered
        ASSERT_TRUE (waitWithoutMessages ([this] { return ! bouncer().isRunning(); }));
        EXPECT_EQ (bouncer().getLastError(), juce::String());
    }
    // Messages run in order: once this one has, both restores have.
    bool drained = false;
    juce::MessageManager::callAsync ([&drained] { drained = true; });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&drained] { return drained; }));
    EXPECT_EQ (stored.manager->getThrottleFactor(), 0.4);
    EXPECT_NE (existing.loadFileAsString(), "keep me");
}

TEST_F (StalledBouncerTest, AWriteFailureDuringTheExportReplacesNothing)
{
    {
        const ql::testing::FileSizeLimit fullDisk (65536);
        ASSERT_TRUE (startStalledAt (-1));
        ASSERT_TRUE (waitWithoutMessages ([this] { return ! bouncer().isRunning(); }));
    }
    EXPECT_TRUE (bouncer().getLastError().startsWith ("Failed to write '")) << bouncer().getLastError();
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (listFolder(), juce::StringArray ("untitled_MixDown.wav"));
}
