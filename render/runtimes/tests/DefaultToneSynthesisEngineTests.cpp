#include "render/runtimes/DefaultToneSynthesisEngine.h"

#include "render/runtimes/tests/ScoreInputs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace LRS;
using namespace ScoreInputs;

namespace DefaultToneTests
{
constexpr int rate = 44100;


// Renders until `seconds` of output are ready and reads them as one channel.
std::vector<float> render (SynthesisEngine& engine, double seconds)
{
    const auto n = (int) (seconds * rate);
    for (int guard = 0; engine.availableSamples() < n && guard < 100000; ++guard)
        engine.renderStep();
    juce::AudioBuffer<float> out (1, n);
    EXPECT_TRUE (engine.readSamples (out));
    return { out.getReadPointer (0), out.getReadPointer (0) + n };
}

// Counts rising zero crossings over [from, to) seconds and returns the frequency.
double measuredFrequency (const std::vector<float>& x, double from, double to)
{
    int crossings = 0, first = -1, last = -1;
    for (auto i = (size_t) (from * rate) + 1; i < (size_t) (to * rate); ++i)
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            last = (int) i;
            first = first < 0 ? (int) i : first;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * (double) rate / (last - first);
}

float peak (const std::vector<float>& x, double from, double to)
{
    float p = 0.0f;
    for (auto i = (size_t) (from * rate); i < (size_t) (to * rate) && i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}
} // namespace DefaultToneTests

using namespace DefaultToneTests;

TEST (DefaultToneSynthesisEngine, SingsASineWithAttackDecayAndRelease)
{
    DefaultToneSynthesisEngine engine;
    engine.setSampleRate (rate);
    engine.addNote (note (1.0));
    engine.addControlPoint (0.0, pitch (440.0f));
    engine.endInput();
    const auto x = render (engine, 1.2);

    EXPECT_NEAR (measuredFrequency (x, 0.1, 0.9), 440.0, 0.5);
    EXPECT_LT (peak (x, 0.0, 0.005), 0.3f * 0.25f + 0.01f); // linear attack over 20 ms
    EXPECT_NEAR (peak (x, 0.02, 0.05), 0.3f * std::exp (-2.0f * 0.02f), 0.02f);
    EXPECT_NEAR (peak (x, 0.85, 0.95), 0.3f * 0.2f, 0.005f); // decayed to the 0.2 floor
    EXPECT_LT (peak (x, 0.9985, 1.0), 0.005f);              // released to 0
    EXPECT_EQ (peak (x, 1.01, 1.2), 0.0f);
}

TEST (DefaultToneSynthesisEngine, FollowsControlPointsAndReportsThePitch)
{
    struct Case
    {
        std::vector<std::pair<double, float>> points;
        double expectedHz;
    };
    for (const auto& c : { Case { {}, 440.0 }, Case { { { 0.1, 220.0f } }, 220.0 }, Case { { { 0.3, 330.0f } }, 330.0 } })
    {
        SCOPED_TRACE (c.expectedHz);
        DefaultToneSynthesisEngine engine;
        engine.setSampleRate (rate);
        engine.addNote (note (1.0));
        for (auto [t, hz] : c.points)
            engine.addControlPoint (t, pitch (hz));
        engine.endInput(); // the last point's pitch holds to the end
        const auto x = render (engine, 1.0);
        EXPECT_NEAR (measuredFrequency (x, 0.5, 0.9), c.expectedHz, 0.5);

        const auto points = engine.takePitchPoints (0.9);
        ASSERT_GT (points.size(), 100);
        EXPECT_NEAR (points[1].time - points[0].time, DefaultToneSynthesisEngine::reportPeriod / (double) rate, 1e-9);
        EXPECT_NEAR (points.getLast().value, c.expectedHz, 0.01);
    }
}

TEST (DefaultToneSynthesisEngine, ContinuationHoldsTheToneAndRestsStaySilent)
{
    DefaultToneSynthesisEngine engine;
    engine.setSampleRate (rate);
    engine.addNote (note (0.5));
    engine.addNote (note (0.5, "-"));
    engine.addNote (rest (0.5));
    EXPECT_TRUE (engine.isInputFull()); // the score runs ahead of the output
    engine.endInput();
    const auto x = render (engine, 1.5);
    EXPECT_GT (peak (x, 0.49, 0.51), 0.05f); // no release and new attack at 0.5 s
    EXPECT_GT (peak (x, 0.9, 0.95), 0.05f);
    EXPECT_EQ (peak (x, 1.01, 1.5), 0.0f);
    EXPECT_TRUE (engine.takePhonemeLabels (10.0).isEmpty());
}

// A render job steps the engine while it reports its input full; the next note it hands over
// must still find the output at its onset.
TEST (DefaultToneSynthesisEngine, StepsWhileTheInputIsFullStopWhereTheNotesEnd)
{
    DefaultToneSynthesisEngine engine;
    engine.setSampleRate (rate);
    engine.addNote (rest (0.5));
    engine.addNote (note (0.43));
    engine.addControlPoint (0.0, pitch (440.0f));
    for (int guard = 0; guard < 1000 && engine.isInputFull(); ++guard)
        engine.renderStep();
    EXPECT_LE (engine.availableSamples(), (int) std::ceil (0.93 * rate));
    EXPECT_FALSE (engine.isInputFull());

    engine.addNote (note (1.0));
    engine.endInput();
    const auto x = render (engine, 2.0);
    EXPECT_GT (peak (x, 0.95, 0.97), 0.2f); // sounding from its onset at 0.93 s
    EXPECT_LT (peak (x, 1.95, 2.0), 0.005f);
}

// A job hands over notes with the control points up to their end; the points after come with
// the next input, which may be late. Until then the engine must not sing past its last point, or
// the samples there would take a pitch held flat instead of bending towards the next point.
TEST (DefaultToneSynthesisEngine, SingsTheSameSamplesWhenThePointsAfterComeLate)
{
    const auto addPoints = [] (SynthesisEngine& engine, int from, int to) {
        for (int i = from; i < to; ++i)
            engine.addControlPoint (i * 0.05, pitch (i % 2 == 0 ? 220.0f : 440.0f));
    };
    DefaultToneSynthesisEngine early, late;
    for (auto* engine : { &early, &late })
    {
        engine->setSampleRate (rate);
        engine->addNote (note (0.5));
        engine->addNote (note (0.5));
    }
    addPoints (early, 0, 21);
    early.endInput();
    const auto expected = render (early, 1.0);

    addPoints (late, 0, 8); // up to 0.35 s of the 1 s handed over
    for (int guard = 0; guard < 1000 && late.isInputFull(); ++guard)
        late.renderStep();
    EXPECT_FALSE (late.isInputFull()); // it asks for more instead of singing on
    EXPECT_LE (late.availableSamples(), (int) std::ceil (0.35 * rate) + 1); // the point at 0.35 s, give or take a sample
    addPoints (late, 8, 21);
    late.endInput();
    EXPECT_EQ (render (late, 1.0), expected);
}

// After a rest a continuation has nothing to hold: it sings on its own and the rest stays silent.
TEST (DefaultToneSynthesisEngine, ContinuationAfterARestSingsItsOwnTone)
{
    for (const auto& lyric : { juce::String ("-"), juce::String (juce::CharPointer_UTF8 ("\xe3\x83\xbc")) })
    {
        SCOPED_TRACE (lyric);
        DefaultToneSynthesisEngine engine;
        engine.setSampleRate (rate);
        engine.addNote (note (0.5));
        engine.addNote (rest (0.5));
        engine.addNote (note (0.5, lyric));
        engine.endInput();
        const auto x = render (engine, 1.6);
        EXPECT_EQ (peak (x, 0.51, 0.99), 0.0f);
        EXPECT_GT (peak (x, 1.03, 1.1), 0.2f);
        EXPECT_LT (peak (x, 1.0, 1.0005), 0.01f); // its own attack
    }
}

TEST (DefaultToneSynthesisEngine, KeepsPitchPointsForEarlyTimesAndReadsWholeBuffersOnly)
{
    DefaultToneSynthesisEngine engine;
    engine.setSampleRate (rate);
    engine.addNote (note (1.0));
    engine.renderStep();
    EXPECT_TRUE (engine.takePitchPoints (-150.0).isEmpty());
    EXPECT_FALSE (engine.takePitchPoints (1.0).isEmpty());

    juce::AudioBuffer<float> tooLong (2, engine.availableSamples() + 1);
    EXPECT_FALSE (engine.readSamples (tooLong));
    juce::AudioBuffer<float> stereo (2, 100);
    stereo.setSample (1, 10, 1.0f);
    EXPECT_TRUE (engine.readSamples (stereo));
    EXPECT_EQ (stereo.getSample (1, 10), 0.0f); // the second channel is silenced
}

// The reported pitch points sit on a fixed grid of the output, whatever the steps were: a job that
// steps the engine before its next input arrives, or restarts it, stores the same points.
TEST (DefaultToneSynthesisEngine, ReportsTheSamePitchPointsHoweverItIsDriven)
{
    const auto pointsOf = [] (SynthesisEngine& engine) {
        render (engine, 1.5);
        std::vector<double> times;
        for (const auto& point : engine.takePitchPoints (1.5))
            times.push_back (point.time);
        return times;
    };
    const auto giveAll = [] (SynthesisEngine& engine) {
        engine.addNote (rest (0.51));
        engine.addNote (note (0.5));
        engine.addControlPoint (0.0, pitch (440.0f));
        engine.endInput();
    };

    DefaultToneSynthesisEngine reference;
    reference.setSampleRate (rate);
    giveAll (reference);
    const auto expected = pointsOf (reference);
    ASSERT_GT (expected.size(), 100u);

    struct Case
    {
        const char* name;
        std::function<void (DefaultToneSynthesisEngine&)> drive;
    };
    const Case cases[] = {
        { "the rest stepped through before the note arrives",
          [] (DefaultToneSynthesisEngine& engine) {
              engine.addNote (rest (0.51));
              for (int guard = 0; guard < 1000 && engine.isInputFull(); ++guard)
                  engine.renderStep();
              engine.addNote (note (0.5));
              engine.addControlPoint (0.0, pitch (440.0f));
              engine.endInput();
          } },
        { "a render, then a reset and the same input again",
          [&giveAll] (DefaultToneSynthesisEngine& engine) {
              engine.addNote (note (0.3));
              engine.addControlPoint (0.0, pitch (220.0f));
              engine.endInput();
              render (engine, 0.3013);
              engine.reset();
              giveAll (engine);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DefaultToneSynthesisEngine engine;
        engine.setSampleRate (rate);
        c.drive (engine);
        EXPECT_EQ (pointsOf (engine), expected);
    }
}
