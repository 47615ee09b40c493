/*
 * Checks a source that plays the audio files placed on a project's tracks, down to single samples.
 * The WAV file written for each test encodes every sample's own index, so an output value tells
 * which file position was played. Tests place the file on a track, prepare a source, pull blocks
 * and compare them with the expected indices. The last two tests pull on a second thread while the
 * test's own thread refreshes tracks or seeks.
 */
#include "render/output/EmbeddedAudioSource.h"

#include "model/Project.h"
#include "model/Track.h"
#include "render/output/SharedAudioObjects.h"
#include "render/output/tests/AudioChecks.h"
#include "render/output/tests/RunWithDeadline.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace LRS;

namespace EmbeddedAudioSourceTests
{
// Both the file and the prepared source use this rate, so one output sample matches one file
// sample and 2 s is output sample 88200.
constexpr double sourceRate = 44100.0;
constexpr int sourceBlockSize = 512;

// File sample k holds (k + 1) / 2^17 on the left and the negated value on the right.
float fileSample (int k, int side) { return (side == 0 ? 1.0f : -1.0f) * (float) (k + 1) / 131072.0f; }

bool writeWav (const juce::File& file, int numSamples)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    for (int k = 0; k < numSamples; ++k)
        for (int side = 0; side < 2; ++side)
            audio.setSample (side, k, fileSample (k, side));

    // A FileOutputStream appends to an existing file, so a rewrite with another length must delete
    // the old one first.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
    // JUCE writes 32-bit WAV as floating point, so the values survive even above 1: the last
    // sample of a 4 s file is 176400 / 131072, about 1.35.
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sourceRate, 2, 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer now owns the stream. On the failure path above it does not, and the unique_ptr
    // still frees it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, numSamples);
}

class EmbeddedAudioSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (writeWav (wav, 66150)); // 1.5 s
    }

    void TearDown() override { SharedAudioObjects::deleteInstance(); }

    // Starts the file at the given time on an existing track. Tests call this before
    // preparedSource; a later change to a track's audio needs refreshTrack to reach the source.
    void placeFile (int trackIndex, const juce::File& file, double seconds)
    {
        auto& ref = project.getTrack (trackIndex)->mainRef;
        ref.isInstrumental = true;
        ref.blickOffset = project.getTimeAxis().getBlickFromSeconds (seconds);
        ref.setAudio (file, false);
    }

    std::unique_ptr<EmbeddedAudioSource> preparedSource (bool readAhead = false)
    {
        auto source = std::make_unique<EmbeddedAudioSource> (project, readAhead, sourceRate);
        source->prepareToPlay (sourceBlockSize, sourceRate);
        source->setTracks (true);
        source->setNextReadPosition (0);
        return source;
    }

    // Clears the buffer first, so whatever the source leaves unwritten reads as silence. Each call
    // moves the read position on by numSamples.
    static juce::AudioBuffer<float> pull (EmbeddedAudioSource& source, int numSamples = sourceBlockSize)
    {
        juce::AudioBuffer<float> out (2, numSamples);
        out.clear();
        source.getNextAudioBlock ({ &out, 0, numSamples });
        return out;
    }

    // Must stay above wav, whose initialiser asks it for the path. Its destructor deletes the
    // file.
    juce::TemporaryFile temporary { ".wav" };
    juce::File wav = temporary.getFile();
    Project project;
};

using output_test::isSilent;
} // namespace EmbeddedAudioSourceTests

using namespace EmbeddedAudioSourceTests;

TEST_F (EmbeddedAudioSourceTest, PlacedFileBeginsInsideItsBlock)
{
    placeFile (0, wav, 2.0);
    auto source = preparedSource();

    // The file starts at sample 88200. The 172 whole blocks before it end at 88064, so it begins
    // 136 samples into the next block.
    for (int block = 0; block < 88064 / sourceBlockSize; ++block)
        ASSERT_TRUE (isSilent (pull (*source))) << block;

    const auto out = pull (*source);
    for (int i = 0; i < 136; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    for (int i = 136; i < sourceBlockSize; ++i)
        for (int side = 0; side < 2; ++side)
            ASSERT_FLOAT_EQ (out.getSample (side, i), fileSample (i - 136, side)) << i;
    EXPECT_EQ (source->getNextReadPosition(), 88576);
}

TEST_F (EmbeddedAudioSourceTest, SeekingPlacesTheFileAndItsEndIsSilent)
{
    placeFile (0, wav, 2.0);
    auto source = preparedSource();

    // Output sample 132300 less the start at 88200 is file sample 44100.
    source->setNextReadPosition (3 * 44100);
    auto out = pull (*source);
    EXPECT_FLOAT_EQ (out.getSample (0, 0), fileSample (44100, 0));
    EXPECT_FLOAT_EQ (out.getSample (1, 10), fileSample (44110, 1));

    // Leaves exactly 100 file samples: index 99 plays the last one, 66149, and the rest of the
    // block must be silent.
    source->setNextReadPosition (88200 + 66150 - 100);
    out = pull (*source);
    EXPECT_FLOAT_EQ (out.getSample (0, 99), fileSample (66149, 0));
    EXPECT_EQ (out.getMagnitude (100, sourceBlockSize - 100), 0.0f);
    EXPECT_TRUE (isSilent (pull (*source)));
}

TEST_F (EmbeddedAudioSourceTest, TrackMixerSettingsApply)
{
    project.addTrack (std::make_unique<Track>(), -1, false);
    placeFile (0, wav, 0.0);
    placeFile (1, wav, 0.0);
    // Both tracks hold the same file at the same time, so a mute that failed would raise the left
    // sample and put sound on the right.
    project.getTrack (0)->mixer.mute = true;
    project.getTrack (1)->mixer.pan = -1.0; // full left
    auto source = preparedSource();

    const auto out = pull (*source);
    EXPECT_FLOAT_EQ (out.getSample (0, 7), fileSample (7, 0));
    EXPECT_EQ (out.getMagnitude (1, 0, sourceBlockSize), 0.0f);
}

TEST_F (EmbeddedAudioSourceTest, UnreadableFilesLeaveTheTrackAsItWas)
{
    project.addTrack (std::make_unique<Track>(), -1, false);
    juce::TemporaryFile garbage (".wav");
    const unsigned char damaged[] = { 'R', 'I', 'F', 'F', 0xff, 0xff, 0xff, 0xff, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0xff, 0xff, 0xff, 0x7f, 1, 0 };
    ASSERT_TRUE (garbage.getFile().replaceWithData (damaged, sizeof (damaged)));

    placeFile (0, garbage.getFile(), 0.0);
    placeFile (1, wav, 0.0);
    auto source = preparedSource();

    // The damaged file plays nothing; a track without audio adds nothing.
    project.getTrack (1)->mainRef.isInstrumental = false;
    source->refreshTrack (1);
    EXPECT_TRUE (isSilent (pull (*source)));

    // A file that cannot be opened keeps the audio the track had.
    project.getTrack (1)->mainRef.isInstrumental = true;
    source->refreshTrack (1);
    project.getTrack (1)->mainRef.setAudio (wav.getSiblingFile ("missing.wav"), false);
    source->refreshTrack (1);
    // The silent pull moved the position on to 512, so it has to go back for output index 3 to be
    // file sample 3.
    source->setNextReadPosition (0);
    EXPECT_FLOAT_EQ (pull (*source).getSample (0, 3), fileSample (3, 0));
}

TEST_F (EmbeddedAudioSourceTest, LongRequestsAreMixedInPieces)
{
    placeFile (0, wav, 0.0);
    auto source = preparedSource();
    const auto out = pull (*source, 5 * sourceBlockSize);
    // 1023 and 1024 lie on either side of a multiple of the prepared block size, where a piece
    // played twice or dropped would show; 2559 is the last sample.
    for (int i : { 0, 1023, 1024, 2559 })
        EXPECT_FLOAT_EQ (out.getSample (0, i), fileSample (i, 0)) << i;
}

// The mixing thread pulls while the message thread adds and removes tracks and replaces the
// file's transport; it may skip file audio for a block but must never touch a freed transport,
// and every block advances the position.
TEST_F (EmbeddedAudioSourceTest, TrackChangesWhileMixingStayInStep)
{
    // The mix covers 2500 x 64 = 160000 samples. The 1.5 s file would run out before that, while
    // this one has 176400.
    ASSERT_TRUE (writeWav (wav, 4 * 44100));
    placeFile (0, wav, 0.0);
    auto source = preparedSource();
    std::atomic<bool> stop { false };
    constexpr int numBlocks = 2500, pullSize = 64; // many short pulls: many chances to meet a replacement

    ql::testing::BlockingCall<void> mixing ([&] {
        juce::AudioBuffer<float> out (2, pullSize);
        for (int b = 0; b < numBlocks; ++b)
            source->getNextAudioBlock ({ &out, 0, pullSize });
        stop = true;
    });

    for (int round = 0; ! stop; ++round)
    {
        if (round % 8 == 0)
        {
            project.addTrack (std::make_unique<Track>(), -1, false);
            // The event is passed in by hand after the project has changed, so the source finds
            // the track already there on the add and already gone on the remove.
            source->handleModelEvent ({}, Project::EventAddRemoveTrack (1, -1, false, nullptr));
            project.removeTrack (1, false);
            source->handleModelEvent ({}, Project::EventAddRemoveTrack (1, -1, true, nullptr));
        }
        source->refreshTrack (0);
    }

    ASSERT_TRUE (mixing.finishes());
    EXPECT_EQ (source->getNextReadPosition(), numBlocks * pullSize);

    // Skipped blocks leave the file at most two blocks behind until the next refresh resyncs it.
    source->checkSync();
    // Undoes fileSample: the value times 2^17 is k + 1. The result may be 1024 samples, or sixteen
    // pulls, away from 160000.
    const auto fileIndex = (int) std::lround (pull (*source).getSample (0, 0) * 131072.0f) - 1;
    EXPECT_NEAR (fileIndex, numBlocks * pullSize, 2 * sourceBlockSize);
}

// Seeks from the message thread while the mixing thread pulls: once a seek has returned, the
// next pulls play the file from the new position, never from where a pull in progress left it.
TEST_F (EmbeddedAudioSourceTest, SeeksWhileMixingLandWhereTheyWereAsked)
{
    ASSERT_TRUE (writeWav (wav, 4 * 44100));
    placeFile (0, wav, 0.0);
    auto source = preparedSource();
    constexpr int pullSize = 64;

    struct Pulled
    {
        juce::int64 position = 0;
        float first = 0.0f;
    };
    std::mutex pulledLock;
    Pulled last;
    std::atomic<int> pulls { 0 };
    std::atomic<bool> stop { false };
    ql::testing::BlockingCall<void> mixing ([&] {
        juce::AudioBuffer<float> out (2, pullSize);
        while (! stop)
        {
            // A seek can land between this read and the pull, and the stored pair then disagrees.
            // The waiting loop below lets such a pull pass before comparing.
            const auto position = source->getNextReadPosition();
            out.clear();
            source->getNextAudioBlock ({ &out, 0, pullSize });
            {
                const std::lock_guard<std::mutex> sl (pulledLock);
                last = { position, out.getSample (0, 0) };
            }
            ++pulls;
        }
    });

    // The fixed seed repeats the same targets on each run. They stay within the first 3 s, which
    // leaves at least 1 s of file, about 689 pulls, after a seek.
    juce::Random random (31);
    for (int round = 0; round < 300 && ! HasFailure(); ++round)
    {
        const auto target = (juce::int64) random.nextInt (3 * 44100);
        source->setNextReadPosition (target);
        // Two pulls later at least one began after the seek.
        const auto seen = pulls.load();
        const auto deadline = juce::Time::getMillisecondCounter() + ql::testing::eventTimeoutMs;
        // The pull under way during the seek may account for seen + 1, but the one that makes seen
        // + 2 read its position after the seek. The deadline keeps a stalled mixing thread from
        // hanging the loop.
        while (pulls.load() < seen + 2 && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        const std::lock_guard<std::mutex> sl (pulledLock);
        // A busy machine may let the mixing thread run on past the file's end, into silence.
        const auto expected = last.position < 4 * 44100 ? fileSample ((int) last.position, 0) : 0.0f;
        // An ASSERT would return here without setting stop, leaving the mixing thread running.
        // HasFailure ends the loop after a mismatch instead.
        EXPECT_FLOAT_EQ (last.first, expected) << "round " << round << ", seek to " << target;
    }
    stop = true;
    ASSERT_TRUE (mixing.finishes());
}
