/*
 * Checks the output side of the shared engine base with a fake engine whose samples and segments
 * the tests set by hand. A renderStep runs the engine, collects phoneme labels and pulls ready
 * samples into the adapter, from where the read and take calls fetch them. Sample values count up
 * from 0, so a wrong position shows as a wrong number. The tests also cover what happens around
 * normal output: an engine that is unusable or finished, a reset, and the leading rest that
 * separates engine time from score time.
 */
#include "render/runtimes/tests/FakeVoiceEngine.h"
#include "render/runtimes/tests/ScoreInputs.h"

#include <gtest/gtest.h>

namespace
{
using fake_voice::Adapter;

TEST (QLR2SynthesisEngineBase, ReadsIntoOneTwoOrMoreChannels)
{
    struct Case
    {
        int channels;
        float first;  // channel 0 after the read
        float second; // channel 1 (or the untouched marker)
    };
    // The second ramp sample is 1.0, paired with 0.5. One channel gets the sum, 1.5; two get one
    // value each; with three, only the first value is written, to channel 0, and channel 1 keeps
    // its marker.
    for (const auto& c : { Case { 1, 1.5f, 0.0f }, Case { 2, 1.0f, 0.5f }, Case { 3, 1.0f, 9.0f } })
    {
        SCOPED_TRACE (c.channels);
        Adapter adapter;
        adapter.fake->ready = 4;
        adapter.renderStep();
        juce::AudioBuffer<float> buffer (c.channels, 2);
        buffer.clear();
        // The marker must be overwritten for two channels and must survive for three.
        if (c.channels > 1)
            buffer.setSample (1, 1, 9.0f);
        ASSERT_TRUE (adapter.readSamples (buffer));
        EXPECT_FLOAT_EQ (buffer.getSample (0, 1), c.first); // the second sample of the ramp
        if (c.channels > 1)
        {
            EXPECT_FLOAT_EQ (buffer.getSample (1, 1), c.second);
        }
        // Four samples were pulled and two read, so the rest wait for the next call.
        EXPECT_EQ (adapter.availableSamples(), 2);
    }
}

TEST (QLR2SynthesisEngineBase, ReadsNothingUntilAWholeBufferIsReady)
{
    Adapter adapter;
    adapter.fake->ready = 3;
    adapter.renderStep();
    juce::AudioBuffer<float> four (1, 4), none (1, 0);
    // A short read fails as a whole and consumes nothing, so all 3 samples are still there below.
    // An empty buffer asks for nothing and succeeds.
    EXPECT_FALSE (adapter.readSamples (four));
    EXPECT_TRUE (adapter.readSamples (none));
    EXPECT_EQ (adapter.availableSamples(), 3);
}

TEST (QLR2SynthesisEngineBase, PullsMoreThanTheScratchBuffersHoldInPieces)
{
    Adapter adapter;
    // Three full pieces and a short one of 17 samples, so both the repeat and the remainder are
    // exercised.
    adapter.fake->ready = 3 * QLR2SynthesisEngineBase::scratchSize + 17;
    adapter.renderStep();
    EXPECT_EQ (adapter.availableSamples(), 3 * QLR2SynthesisEngineBase::scratchSize + 17);
    EXPECT_LE (adapter.fake->largestRead, QLR2SynthesisEngineBase::scratchSize);
    juce::AudioBuffer<float> all (2, adapter.availableSamples());
    ASSERT_TRUE (adapter.readSamples (all));
    // The last of N samples must be N - 1; a piece that was lost, repeated or stored out of place
    // would break this.
    EXPECT_FLOAT_EQ (all.getSample (0, all.getNumSamples() - 1), (float) (all.getNumSamples() - 1));
}

TEST (QLR2SynthesisEngineBase, AnUnusableOrFinishedEngineRendersSilence)
{
    Adapter inactive (false);
    EXPECT_TRUE (inactive.isInputFull());
    // An unusable engine ignores notes, as the count below shows, yet each step still adds one
    // silent block.
    inactive.addNote (ScoreInputs::rest (0.5));
    inactive.renderStep();
    inactive.renderStep();
    EXPECT_EQ (inactive.availableSamples(), 2 * QLR2SynthesisEngineBase::silenceStep);
    EXPECT_EQ (inactive.fake->notes().size(), 1u); // only its own leading rest

    // The engine's end counts only once the input has ended: before, more may come.
    Adapter done;
    // The fake reports its end from the first step on. Without endInput the adapter keeps pulling,
    // 10 + 5 = 15 samples; after it, one more step collects 10 and the next adds silence.
    done.fake->finishNow = true;
    done.fake->ready = 10;
    done.renderStep();
    done.fake->ready = 5;
    done.renderStep();
    EXPECT_EQ (done.availableSamples(), 15);
    done.endInput();
    done.fake->ready = 10;
    done.renderStep(); // the finishing step still collects what was rendered
    done.renderStep();
    EXPECT_EQ (done.availableSamples(), 25 + QLR2SynthesisEngineBase::silenceStep);
}

TEST (QLR2SynthesisEngineBase, LabelsPairEachPhonemeWithTheOneBeforeFromTheLeadingRest)
{
    Adapter adapter;
    // Timings are lengths, and the sum of those before a phoneme is its start. In engine time the
    // starts are 0, 0.5 and 0.6; less the 0.5 s leading rest they become -0.5, 0 and 0.1.
    adapter.fake->finishSegment ({ "sil" }, { 0.5 });
    adapter.fake->finishSegment ({ "k", "aa" }, { 0.1, 0.4 });
    adapter.renderStep();
    const auto labels = adapter.takePhonemeLabels (1.0);
    ASSERT_EQ (labels.size(), 3);
    EXPECT_EQ (labels[0].text, "sil sil");
    EXPECT_DOUBLE_EQ (labels[0].time, -0.5);
    EXPECT_EQ (labels[1].text, "sil k");
    EXPECT_DOUBLE_EQ (labels[1].time, 0.0);
    EXPECT_EQ (labels[2].text, "k aa");
    EXPECT_NEAR (labels[2].time, 0.1, 1e-12);

    // A reset must also forget the last phoneme: otherwise the next label would read "aa s"
    // instead of starting from silence.
    adapter.reset();
    adapter.fake->finishSegment ({ "s" }, { 0.2 });
    adapter.renderStep();
    EXPECT_EQ (adapter.takePhonemeLabels (1.0)[0].text, "sil s");
}

TEST (QLR2SynthesisEngineBase, InputPitchIsReportedOnceTheOutputPassesTheNextPoint)
{
    Adapter adapter;
    // At 1000 Hz a sample is one millisecond, so sample counts read directly as times.
    adapter.setSampleRate (1000);
    adapter.addControlPoint (1.0, ScoreInputs::pitch (200.0f));
    adapter.addControlPoint (1.1, ScoreInputs::pitch (220.0f));
    adapter.fake->ready = 1100; // the output reaches 1.1 s, not past it
    adapter.renderStep();
    EXPECT_TRUE (adapter.takePitchPoints (10.0).isEmpty());
    // One more sample takes the output past 1.1 s and releases the point at 1.0. The point at 1.1
    // has no successor yet, so it stays back even though the call asks up to 10 s.
    adapter.fake->ready = 1;
    adapter.renderStep();
    const auto points = adapter.takePitchPoints (10.0);
    ASSERT_EQ (points.size(), 1);
    EXPECT_DOUBLE_EQ (points[0].time, 1.0);
    EXPECT_FLOAT_EQ (points[0].value, 200.0f);

    // A point at exactly the asked time stays for the next call.
    Adapter single;
    single.setSampleRate (1000);
    single.addControlPoint (0.0, ScoreInputs::pitch (100.0f));
    single.addControlPoint (0.001, ScoreInputs::pitch (100.0f));
    single.addControlPoint (0.002, ScoreInputs::pitch (100.0f));
    single.fake->ready = 10;
    single.renderStep();
    EXPECT_EQ (single.takePitchPoints (0.001).size(), 1);
    // The second call returns the point at 0.001. The one at 0.002 is the last and still waits for
    // a next point.
    EXPECT_EQ (single.takePitchPoints (0.01).size(), 1);
}

TEST (QLR2SynthesisEngineBase, OutputStartCountsTheEnginesOwnLeadingRest)
{
    Adapter adapter;
    adapter.setSampleRate (48000);
    adapter.setOutputStart (0.75);
    // 0.75 s in the score plus the 0.5 s leading rest.
    EXPECT_DOUBLE_EQ (adapter.fake->outputTime, 1.25);
    adapter.fake->ready = 8;
    adapter.renderStep();
    // Drops the unread samples and starts a new score. The engine must hold one leading rest
    // afterwards, not the old one and a second.
    adapter.reset();
    EXPECT_EQ (adapter.availableSamples(), 0);
    EXPECT_FALSE (adapter.isInputFull());
    EXPECT_EQ (adapter.fake->notes().size(), 1u);
    EXPECT_EQ (adapter.fake->notes().front().kind, qlx::leading_rest);
}
} // namespace
