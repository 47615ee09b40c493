#include "render/runtimes/DefaultToneSynthesisEngine.h"
#include "render/runtimes/SilenceSkippingEngineWrapper.h"

#include "render/runtimes/tests/ScoreInputs.h"

#include <gtest/gtest.h>

#include <optional>

using namespace LRS;
using namespace ScoreInputs;

namespace SilenceSkippingTests
{
constexpr int rate = 44100;

// A tone engine that records what the wrapper does to it.
struct RecordingEngine : DefaultToneSynthesisEngine
{
    void addNote (const NoteInput& input) override
    {
        notes.push_back ({ input.duration, input.note != nullptr });
        DefaultToneSynthesisEngine::addNote (input);
    }
    void endInput() override
    {
        ++ends;
        DefaultToneSynthesisEngine::endInput();
    }
    void reset() override
    {
        ++resets;
        DefaultToneSynthesisEngine::reset();
    }
    void addControlPoint (double time, const ControlPointInput& point) override
    {
        pointTimes.push_back (time);
        DefaultToneSynthesisEngine::addControlPoint (time, point);
    }

    std::vector<std::pair<double, bool>> notes; // duration, sung
    std::vector<double> pointTimes;
    int ends = 0, resets = 0;
};

// A tone engine that also sounds where no note is, so that what the wrapper silences shows.
struct HummingEngine : DefaultToneSynthesisEngine
{
    bool readSamples (juce::AudioBuffer<float>& buffer) override
    {
        if (! DefaultToneSynthesisEngine::readSamples (buffer))
            return false;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.addSample (0, i, 0.25f);
        return true;
    }
};


struct Wrapped
{
    Wrapped()
    {
        auto engine = std::make_unique<RecordingEngine>();
        inner = engine.get();
        wrapper = std::make_unique<SilenceSkippingEngineWrapper> (std::move (engine));
        wrapper->setSampleRate (rate);
        wrapper->setOutputStart (0.0);
    }

    // Reads blocks of 1024 samples until `seconds` are read; returns the peak of each block.
    std::vector<float> read (double seconds)
    {
        std::vector<float> peaks;
        juce::AudioBuffer<float> block (2, 1024);
        while ((double) peaks.size() * 1024 / rate < seconds)
        {
            for (int guard = 0; wrapper->availableSamples() < 1024 && guard < 10000; ++guard)
                wrapper->renderStep();
            EXPECT_TRUE (wrapper->readSamples (block));
            peaks.push_back (block.getMagnitude (0, 0, 1024));
        }
        return peaks;
    }

    static double timeOf (size_t block) { return (double) block * 1024 / rate; }

    RecordingEngine* inner;
    std::unique_ptr<SilenceSkippingEngineWrapper> wrapper;
};
} // namespace SilenceSkippingTests

using namespace SilenceSkippingTests;

TEST (SilenceSkippingEngineWrapper, RestsUpToTwoSecondsAndSilentNotesAreForwarded)
{
    Wrapped w;
    w.wrapper->addNote (note (1.0));
    w.wrapper->addNote (rest (2.0));
    w.wrapper->addNote (note (5.0)); // a note without phonemes or lyric still sings
    w.wrapper->addNote (note (1.0));
    EXPECT_EQ (w.inner->notes.size(), 4u);
    EXPECT_EQ (w.inner->ends, 0);
}

TEST (SilenceSkippingEngineWrapper, SkipsALongRestAndRestartsOneSecondBeforeTheNextNote)
{
    Wrapped w;
    w.wrapper->addNote (rest (0.5));
    w.wrapper->addNote (note (2.5));
    w.wrapper->addNote (rest (5.0)); // 3.0 to 8.0 s
    EXPECT_EQ (w.inner->ends, 1);
    ASSERT_EQ (w.inner->notes.size(), 3u);
    EXPECT_EQ (w.inner->notes[2], std::make_pair (1.0, false)); // the tail rest
    w.wrapper->addNote (note (1.0));
    w.wrapper->addControlPoint (0.0, pitch (220.0f));
    w.wrapper->addControlPoint (7.5, pitch (330.0f));
    w.wrapper->endInput(); // deferred: arrives while skipping
    EXPECT_EQ (w.inner->ends, 1);
    EXPECT_EQ (w.inner->pointTimes.size(), 1u); // the later point waits for the restart

    // Read no further than the held note: past its end the wrapper resets the engine again.
    const auto peaks = w.read (8.9);
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const auto t = Wrapped::timeOf (i);
        if (t > 0.6 && t < 2.9)
        {
            EXPECT_GT (peaks[i], 0.01f) << t;
        }
        if (t > 3.1 && t < 7.9)
        {
            EXPECT_EQ (peaks[i], 0.0f) << t;
        }
        if (t > 8.1 && t < 8.9)
        {
            EXPECT_GT (peaks[i], 0.01f) << t;
        }
    }

    // Restarted once, its score beginning at 7.0 s with the tail rest, then the held note and
    // the tail rest of the input's end.
    EXPECT_GE (w.inner->resets, 1);
    ASSERT_GE (w.inner->notes.size(), 2u);
    EXPECT_EQ (w.inner->notes[w.inner->notes.size() - 2], std::make_pair (1.0, true));
    EXPECT_EQ (w.inner->notes.back(), std::make_pair (1.0, false));
    EXPECT_EQ (w.inner->ends, 2);
    EXPECT_NEAR (w.inner->pointTimes.back(), 0.5, 1e-9); // 7.5 s on the restarted engine's axis

    // Pitch points come back on the job's axis.
    const auto points = w.wrapper->takePitchPoints (8.8);
    ASSERT_FALSE (points.isEmpty());
    EXPECT_GT (points.getLast().time, 8.0);
    EXPECT_NEAR (points.getLast().value, 330.0f, 0.01f);
}

// A render job asks for input for as long as its engine is not full, and renders nothing while it
// waits for the answer. Over a skipped rest the wrapper holds what follows it: it stays full from
// the skip to the restart, the stretch where inner is reset and empty included, so that the job
// renders the rest's zeros instead of asking on and on (it was handed its whole line unrendered).
TEST (SilenceSkippingEngineWrapper, IsFullFromASkipUntilTheRestart)
{
    Wrapped w;
    w.wrapper->addNote (note (0.5));
    w.wrapper->addNote (rest (4.0)); // 0.5 to 4.5 s: the engine restarts at 3.5 s
    w.wrapper->addNote (note (0.5));
    ASSERT_EQ (w.inner->ends, 1);

    juce::AudioBuffer<float> block (2, 1024);
    int blocksRead = 0;
    std::optional<double> firstNotFull;
    for (int guard = 0; guard < 100000 && Wrapped::timeOf ((size_t) blocksRead) < 3.0; ++guard)
    {
        if (! w.wrapper->isInputFull() && ! firstNotFull.has_value())
            firstNotFull = Wrapped::timeOf ((size_t) blocksRead);
        if (w.wrapper->availableSamples() < 1024)
            w.wrapper->renderStep();
        else if (w.wrapper->readSamples (block))
            ++blocksRead;
    }
    EXPECT_FALSE (firstNotFull.has_value()) << "asking for more at " << firstNotFull.value_or (0.0) << " s";
    // Read up to 3.0 s only, half a second before the restart: every reset so far is the one
    // that empties inner for the rest's zeros.
    EXPECT_GE (w.inner->resets, 1) << "the stretch where inner is reset was reached";
    EXPECT_EQ (w.inner->notes.size(), 2u) << "nothing after the rest reached inner before the restart";
}

TEST (SilenceSkippingEngineWrapper, TwoLongRestsInTheHeldInputSkipTwice)
{
    Wrapped w;
    w.wrapper->addNote (rest (0.5));
    w.wrapper->addNote (note (0.5));
    w.wrapper->addNote (rest (3.0)); // 1.0 to 4.0
    w.wrapper->addNote (note (0.5));
    w.wrapper->addNote (rest (4.0)); // 4.5 to 8.5
    w.wrapper->addNote (note (0.5));
    for (int i = 0; i < 100; ++i) // as a render job does: a pitch for every sample of the score
        w.wrapper->addControlPoint (i * 0.1, pitch (330.0f));
    w.wrapper->endInput();

    const auto peaks = w.read (8.95);
    int sungBlocksBetweenRests = 0;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const auto t = Wrapped::timeOf (i);
        if ((t > 1.1 && t < 3.9) || (t > 4.6 && t < 8.4))
        {
            EXPECT_EQ (peaks[i], 0.0f) << t;
        }
        if (t > 4.05 && t < 4.45 && peaks[i] > 0.01f)
            ++sungBlocksBetweenRests;
        if (t > 8.55 && t < 8.95)
        {
            EXPECT_GT (peaks[i], 0.01f) << t;
        }
    }
    EXPECT_GT (sungBlocksBetweenRests, 5);
    EXPECT_EQ (w.inner->ends, 3);
}

TEST (SilenceSkippingEngineWrapper, AfterTheEndOnlyOwedZerosAreAvailable)
{
    Wrapped w;
    w.wrapper->addNote (rest (0.5));
    w.wrapper->addNote (note (0.5));
    w.wrapper->endInput();
    w.read (2.5); // past the end's tail rest
    const auto owed = w.wrapper->availableSamples();
    w.wrapper->renderStep();
    w.wrapper->renderStep();
    EXPECT_EQ (w.wrapper->availableSamples(), owed + 2 * 4096);
}

// However far ahead of the reader the engine has sung, what it sings after the tail rest of the
// input's end is silenced from the same sample: a render that reads in other steps gives the
// same samples.
TEST (SilenceSkippingEngineWrapper, TheEndsTailIsCutAtTheSameSampleHoweverFarAheadTheEngineRan)
{
    std::vector<std::vector<float>> renders;
    for (const int stepsAhead : { 0, 8 })
    {
        SilenceSkippingEngineWrapper wrapper (std::make_unique<HummingEngine>());
        wrapper.setSampleRate (SilenceSkippingTests::rate);
        wrapper.setOutputStart (0.0);
        wrapper.addNote (rest (0.25));
        wrapper.addNote (note (0.5));
        wrapper.endInput();
        auto& samples = renders.emplace_back();
        juce::AudioBuffer<float> block (1, 2000);
        while (samples.size() < (size_t) (2.5 * SilenceSkippingTests::rate))
        {
            for (int i = 0; i < stepsAhead; ++i)
                wrapper.renderStep();
            for (int guard = 0; wrapper.availableSamples() < block.getNumSamples() && guard < 10000; ++guard)
                wrapper.renderStep();
            ASSERT_TRUE (wrapper.readSamples (block));
            samples.insert (samples.end(), block.getReadPointer (0), block.getReadPointer (0) + block.getNumSamples());
        }
    }
    ASSERT_EQ (renders[0], renders[1]);
    const auto tailEnd = (size_t) (1.75 * SilenceSkippingTests::rate);
    EXPECT_NE (renders[0][tailEnd - 1], 0.0f);
    for (auto i = tailEnd; i < renders[0].size(); ++i)
        ASSERT_EQ (renders[0][i], 0.0f) << i;
}
