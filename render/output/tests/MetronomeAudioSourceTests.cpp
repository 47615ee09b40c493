/*
 * Checks where, at what pitch and on which channels the metronome clicks, by pulling audio from it
 * and measuring the samples. render pulls the blocks, findClicks turns the signal into start
 * positions and zero-crossing counts, and accents and samplesOf reduce those to lists a test can
 * compare. The source keeps its read position between calls, so a second render goes on where the
 * first ended, and findClicks needs that position as its offset. The expected positions rest on a
 * new project running at 120 quarters per minute.
 */
#include "render/output/MetronomeAudioSource.h"

#include "model/Project.h"
#include "model/Track.h"
#include "render/output/tests/RunWithDeadline.h"

#include <gtest/gtest.h>

using namespace LRS;

namespace MetronomeAudioSourceTests
{
constexpr double metronomeRate = 48000.0;
constexpr int quarter = 24000; // samples per quarter note at 120 per minute

struct Click
{
    int sample;
    int zeroCrossings; // over the 1000 samples after the pitch has settled
};

// Pulls numSamples in blocks of 512 into channel 0 of a mono buffer.
std::vector<float> render (MetronomeAudioSource& metronome, int numSamples)
{
    // The last block is shorter when 512 does not divide numSamples: 30000 gives 58 blocks of 512
    // and one of 304, so the read position moves by exactly numSamples.
    std::vector<float> out;
    juce::AudioBuffer<float> block (1, 512);
    while ((int) out.size() < numSamples)
    {
        const auto n = std::min (512, numSamples - (int) out.size());
        // The metronome adds to what the buffer holds, so without this the previous block would
        // sound again under the new one.
        block.clear();
        metronome.getNextAudioBlock ({ &block, 0, n });
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
    }
    return out;
}

// A click begins where the signal rises out of silence; the previous click has decayed far below
// the threshold by then.
std::vector<Click> findClicks (const std::vector<float>& out, int offset = 0)
{
    std::vector<Click> clicks;
    for (int i = 0; i < (int) out.size(); ++i)
    {
        // A start needs a sample of at least 1e-4 right after one of at most 1e-7, which keeps the
        // swings of a ringing click from counting as new ones. Sample 0 has no predecessor: a
        // render that begins while a click still rings reports a false start there.
        if (std::abs (out[(size_t) i]) < 1e-4f || (i > 0 && std::abs (out[(size_t) i - 1]) > 1e-7f))
            continue;

        int crossings = 0;
        // At 48000 Hz a 1760 Hz tone crosses zero about 73 times in 1000 samples, a 1046.5 Hz tone
        // about 44 times. A click that starts less than 1200 samples before the end is counted
        // over a shorter stretch and can pass for a lower one.
        for (int k = i + 200; k < std::min (i + 1200, (int) out.size() - 1); ++k)
            crossings += (out[(size_t) k] < 0.0f) != (out[(size_t) k + 1] < 0.0f);
        clicks.push_back ({ i + offset, crossings });
    }
    return clicks;
}

// Accented clicks sound at 1760 Hz, the others near 1046.5 Hz: the higher one crosses zero more.
std::vector<bool> accents (const std::vector<Click>& clicks)
{
    int lowest = std::numeric_limits<int>::max();
    for (auto& c : clicks)
        lowest = std::min (lowest, c.zeroCrossings);

    // The limit follows the lowest count: 44 gives 57 in integer arithmetic, between the two
    // pitches. Clicks of a single pitch yield no accent, so the list has to contain an unaccented
    // click.
    std::vector<bool> result;
    for (auto& c : clicks)
        result.push_back (c.zeroCrossings > lowest * 13 / 10);
    return result;
}

std::vector<int> samplesOf (const std::vector<Click>& clicks)
{
    std::vector<int> samples;
    for (auto& c : clicks)
        samples.push_back (c.sample);
    return samples;
}

// A changed object's path as the project render manager passes it: below the project.
ObjectPath pathBelowProject (const NestedObject& object)
{
    auto path = object.getPath();
    path.descend (1);
    return path;
}

// updateTimeAxis gets only a path and reads the tempo from the project itself, so the project must
// be declared before the fixture and outlive it.
struct PreparedMetronome
{
    explicit PreparedMetronome (Project& project) : metronome (project, metronomeRate) { metronome.prepareToPlay (512, metronomeRate); }
    MetronomeAudioSource metronome;
};
} // namespace MetronomeAudioSourceTests

using namespace MetronomeAudioSourceTests;

TEST (MetronomeAudioSource, ClicksFallOnQuartersAndAccentMeasureStarts)
{
    struct Case
    {
        int numerator, denominator;
        std::vector<bool> accents;
    };
    // A 6/8 measure lasts three quarters, which puts the accents on quarters 0, 3 and 6. In 7/8
    // the measures start at quarters 0, 3.5 and 7, and the start at 3.5 gets no click of its own.
    const std::vector<Case> cases {
        { 4, 4, { true, false, false, false, true, false, false, false } },
        { 6, 8, { true, false, false, true, false, false, true, false } },
        // Measures of three and a half quarters: only every second one starts on a quarter.
        { 7, 8, { true, false, false, false, false, false, false, true } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.numerator) + "/" + std::to_string (c.denominator));
        Project project;
        ASSERT_TRUE (project.getTimeAxis().resetTimeSignature (c.numerator, c.denominator, false));
        PreparedMetronome fixture (project);

        const auto clicks = findClicks (render (fixture.metronome, 8 * quarter));
        EXPECT_EQ (samplesOf (clicks), (std::vector<int> { 0, quarter, 2 * quarter, 3 * quarter, 4 * quarter, 5 * quarter, 6 * quarter, 7 * quarter }));
        EXPECT_EQ (accents (clicks), c.accents);
        EXPECT_EQ (fixture.metronome.getNextReadPosition(), 8 * quarter);
    }
}

TEST (MetronomeAudioSource, AccentSoundsAMajorSixthAboveTheBeat)
{
    Project project;
    PreparedMetronome fixture (project);
    const auto clicks = findClicks (render (fixture.metronome, 2 * quarter));
    ASSERT_EQ (clicks.size(), 2u);
    // The exact ratio is about 1.68; whole counts such as 73 and 44 give 1.66, hence the
    // tolerance.
    EXPECT_NEAR ((double) clicks[0].zeroCrossings / clicks[1].zeroCrossings, 1760.0 / 1046.5, 0.1);
}

TEST (MetronomeAudioSource, SeekSkipsTheBeatBeforeThePosition)
{
    Project project;
    PreparedMetronome fixture (project);
    // 1.25 s is sample 60000, halfway between the beats at 48000 and 72000. The 30000 samples
    // pulled below end before the beat at 96000, which leaves one click.
    fixture.metronome.setPositionInSeconds (1.25);
    EXPECT_EQ (fixture.metronome.getNextReadPosition(), 60000);

    const auto clicks = findClicks (render (fixture.metronome, 30000), 60000);
    EXPECT_EQ (samplesOf (clicks), (std::vector<int> { 72000 }));
}

TEST (MetronomeAudioSource, DisabledSourceAdvancesSilentlyAndReleasesNoOldClicks)
{
    Project project;
    PreparedMetronome fixture (project);
    fixture.metronome.setEnabled (false);

    // The beats at 0 and 24000 pass while the source is off. If they stayed queued they would
    // sound once it is enabled; between 30000 and 60000 only the beat at 48000 is due.
    const auto silent = render (fixture.metronome, 30000);
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_EQ (fixture.metronome.getNextReadPosition(), 30000);

    EXPECT_FALSE (fixture.metronome.setEnabled (true));
    const auto clicks = findClicks (render (fixture.metronome, 30000), 30000);
    EXPECT_EQ (samplesOf (clicks), (std::vector<int> { 2 * quarter }));
}

TEST (MetronomeAudioSource, FollowsATempoChangeOnlyFromTheTimeAxis)
{
    Project project;
    PreparedMetronome fixture (project);
    render (fixture.metronome, 4000); // the first click has died away by its end

    // At 60 per minute a quarter lasts 48000 samples, so a click at 24000 can only come from the
    // old tempo.
    ASSERT_TRUE (project.getTimeAxis().resetTempo (false, 60.0));
    fixture.metronome.updateTimeAxis (pathBelowProject (*project.getTrack (0)));
    auto clicks = findClicks (render (fixture.metronome, quarter), 4000);
    EXPECT_EQ (samplesOf (clicks), (std::vector<int> { quarter })) << "a track change leaves the tempo map alone";

    fixture.metronome.updateTimeAxis (pathBelowProject (project.getTimeAxis()));
    // Covers samples 28000 to 124000. The old tempo would add clicks at 72000 and 120000.
    clicks = findClicks (render (fixture.metronome, 4 * quarter), quarter + 4000);
    EXPECT_EQ (samplesOf (clicks), (std::vector<int> { 2 * quarter, 4 * quarter }));
}

TEST (MetronomeAudioSource, AddsTheSameClickToTheFirstTwoChannelsOnly)
{
    Project project;
    PreparedMetronome fixture (project);
    juce::AudioBuffer<float> block (3, 256);
    block.clear();
    // A value already present in the third channel shows that the source neither clears the block
    // nor adds to that channel.
    block.setSample (2, 0, 0.5f);
    fixture.metronome.getNextAudioBlock ({ &block, 0, 256 });

    EXPECT_GT (block.getMagnitude (0, 0, 256), 0.01f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (block.getSample (0, i), block.getSample (1, i));
    EXPECT_EQ (block.getSample (2, 0), 0.5f);
    EXPECT_EQ (block.getMagnitude (2, 1, 255), 0.0f);

    // Even a block without channels moves the position on: 256 + 100 = 356.
    juce::AudioBuffer<float> none (0, 0);
    fixture.metronome.getNextAudioBlock ({ &none, 0, 100 });
    EXPECT_EQ (fixture.metronome.getNextReadPosition(), 356);
}

// Seeks and tempo refreshes from another thread while the producer pulls must leave the click
// queue whole: afterwards the clicks fall where a fresh seek puts them.
TEST (MetronomeAudioSource, SeeksRacingTheProducerKeepTheQueueWhole)
{
    Project project;
    PreparedMetronome fixture (project);
    std::atomic<bool> stop { false };

    ql::testing::BlockingCall<void> producer ([&] {
        juce::AudioBuffer<float> block (2, 64);
        for (int b = 0; b < 3000; ++b)
            fixture.metronome.getNextAudioBlock ({ &block, 0, 64 });
        stop = true;
    });

    for (int round = 0; ! stop; ++round)
    {
        // The stride makes the seeks jump back as well as forward: round 25 goes to 197975, round
        // 26 to 5894.
        fixture.metronome.setNextReadPosition ((round * 7919) % 200000);
        if (round % 5 == 0)
            fixture.metronome.updateTimeAxis (pathBelowProject (project.getTimeAxis()));
    }
    // The producer has to be done before the seek below, as its blocks would move the position
    // too.
    ASSERT_TRUE (producer.finishes());

    fixture.metronome.setPositionInSeconds (10.25);
    render (fixture.metronome, 20000); // lets the click sounding at the seek die away
    // The seek went to sample 492000, so the render before this one also took in the beat at
    // 504000. From 512000 on, the next beat is 22 quarters in, at 528000.
    const auto clicks = findClicks (render (fixture.metronome, 30000), 492000 + 20000);
    EXPECT_EQ (samplesOf (clicks), (std::vector<int> { 528000 }));
}
