#include "editing/PitchCurveBuilder.h"

#include "editing/tests/TestTimes.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace PitchCurveBuilderTests
{
using editing_test::quarter;

void addNote (NoteGroup& group, int64_t onset, int64_t duration, int pitch)
{
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = duration;
    note->pitch = pitch;
    note->lyrics = "la";
    group.addNote (std::move (note), -1, false);
}

struct BuilderTest : testing::Test
{
    Project project;
    Track& track = *project.getTrack (0);
    NoteGroup& group = track.mainGroup;

    void SetUp() override { group.getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (0, 0.0f, false); }

    std::vector<double> curve (PitchCurveBuilder& builder, int64_t start, int64_t end, int count)
    {
        builder.rangeStart = start;
        builder.rangeEnd = end;
        builder.prepare();
        return builder.generate (start, end, count, true);
    }
};

struct Span
{
    int64_t onset, duration;
};

// Whether two curves have the same samples, within the arithmetic's rounding; says where not.
testing::AssertionResult sameCurves (const std::vector<double>& got, const std::vector<double>& expected, size_t firstSample = 0)
{
    if (got.size() != expected.size())
        return testing::AssertionFailure() << got.size() << " samples for " << expected.size();
    for (size_t k = 0; k < got.size(); ++k)
        if (std::abs (got[k] - expected[k]) > 1.0e-9)
            return testing::AssertionFailure() << "sample " << firstSample + k << " is " << got[k] << " for " << expected[k];
    return testing::AssertionSuccess();
}
} // namespace PitchCurveBuilderTests

using namespace PitchCurveBuilderTests;

TEST_F (BuilderTest, EmptyGroupGivesNoPitch)
{
    PitchCurveBuilder builder (track.mainRef);
    EXPECT_EQ (curve (builder, 0, 4 * quarter, 40), std::vector<double> (40, 0.0));
}

TEST_F (BuilderTest, DeviationShiftsThePitchKeepingTheRestSign)
{
    addNote (group, 4 * quarter, 4 * quarter, 60);
    group.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (0, 100.0f, false);
    PitchCurveBuilder builder (track.mainRef);
    const auto values = curve (builder, 0, 12 * quarter, 120);
    EXPECT_NEAR (values[60], 61.0, 0.05);  // inside the note
    EXPECT_NEAR (values[88], -61.0, 0.6);  // just inside the following rest
    EXPECT_EQ (values[20], 0.0);           // far into the rest: no pitch to shift

    const auto again = builder.generate (0, 12 * quarter, 120, true);
    EXPECT_EQ (again, values);
}

TEST_F (BuilderTest, FurtherReferenceAddsTheMainGroupDeviation)
{
    project.addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false);
    auto* library = project.getNoteGroup (0);
    addNote (*library, 0, 4 * quarter, 60);
    auto reference = std::make_unique<NoteGroupReference> (library, &track);
    reference->blickOffset = 8 * quarter;
    auto& placed = *track.getGroupReference (track.addGroupReference (std::move (reference), -1, false));
    group.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (0, 200.0f, false);

    PitchCurveBuilder builder (placed);
    const auto values = curve (builder, 8 * quarter, 12 * quarter, 40);
    EXPECT_NEAR (values[20], 62.0, 0.05);
}

// The render thread samples the curve from a snapshot: it must give what generate gives, bit for
// bit, whatever the document holds, and keep what the document held when it was taken.
TEST_F (BuilderTest, ASnapshotSamplesTheCurveGenerateGives)
{
    project.addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false);
    auto* library = project.getNoteGroup (0);
    for (int i = 0; i < 6; ++i)
        addNote (*library, i * quarter, i % 3 == 2 ? quarter / 2 : quarter, 57 + 2 * i);
    library->getNote (1)->setInstantMode (false);
    auto reference = std::make_unique<NoteGroupReference> (library, &track);
    reference->blickOffset = 8 * quarter;
    auto& placed = *track.getGroupReference (track.addGroupReference (std::move (reference), -1, false));
    addNote (group, 2 * quarter, 2 * quarter, 64);

    auto* deviation = library->getParameter ({ ParameterType::pitchDelta, {} });
    deviation->addPoint (0, -30.0f, false);
    deviation->addPoint (3 * quarter, 80.0f, false);
    library->getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (quarter, 1.5f, false);
    group.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (9 * quarter, 120.0f, false);
    placed.systemPitchDelta.addPoint (quarter / 2, 40.0f, false);
    placed.systemPitchDelta.addPoint (4 * quarter, -60.0f, false);

    struct Case
    {
        const char* name;
        NoteGroupReference& reference;
        int64_t start, end;
        int count;
        bool withVibrato;
    };
    const Case cases[] = {
        { "further reference with vibrato", placed, 8 * quarter, 15 * quarter, 701, true },
        { "further reference without vibrato", placed, 7 * quarter, 14 * quarter, 333, false },
        { "main reference", track.mainRef, 0, 6 * quarter, 240, true },
        { "no samples", placed, 8 * quarter, 9 * quarter, 0, true },
    };
    for (const auto& c : cases)
    {
        PitchCurveBuilder builder (c.reference);
        builder.rangeStart = c.start;
        builder.rangeEnd = c.end;
        builder.prepare();
        const auto snapshot = builder.snapshot (c.start, c.end, c.count, c.withVibrato);
        const auto expected = builder.generate (c.start, c.end, c.count, c.withVibrato);
        EXPECT_EQ (snapshot.generate(), expected) << c.name;
    }

    PitchCurveBuilder builder (placed);
    builder.rangeStart = 8 * quarter;
    builder.rangeEnd = 14 * quarter;
    builder.prepare();
    const auto snapshot = builder.snapshot (8 * quarter, 14 * quarter, 120, true);
    const auto before = builder.generate (8 * quarter, 14 * quarter, 120, true);
    deviation->addPoint (2 * quarter, 400.0f, false);
    EXPECT_NE (builder.generate (8 * quarter, 14 * quarter, 120, true), before);
    EXPECT_EQ (snapshot.generate(), before);
}

// Each answer to a render job samples the document at every pitch point; most curves have no
// points (or one) and read the same everywhere, so they are looked up once per snapshot.
TEST_F (BuilderTest, ACurveHoldingOneValueIsReadOncePerSnapshot)
{
    for (int i = 0; i < 8; ++i)
        addNote (group, i * quarter, quarter, 60 + i);
    group.getParameter ({ ParameterType::pitchDelta, {} })->addPoint (quarter, 25.0f, false);
    PitchCurveBuilder builder (track.mainRef);
    builder.rangeStart = 0;
    builder.rangeEnd = 8 * quarter;
    builder.prepare();
    const auto lookupsBefore = builder.getCurveLookups();
    const auto snapshot = builder.snapshot (0, 8 * quarter, 1000, true);
    // The five curves a snapshot reads (deviation, envelope, the system delta, and the main
    // group's deviation and envelope for a further reference), each once.
    EXPECT_LE (builder.getCurveLookups() - lookupsBefore, 5u);
    EXPECT_EQ (snapshot.generate(), builder.generate (0, 8 * quarter, 1000, true));
}

// Where every curve a snapshot reads holds one value, no sample is worked out one by one, and the
// curve sung is the one a sample-by-sample reading gives: random notes, overlaps and rests under
// random held deviations and envelopes of a further reference and its main group, each read once
// as it is and once with a second point of the same value, which the snapshot reads at every
// sample.
TEST_F (BuilderTest, CurvesHoldingOneValueAreNotWorkedOutSampleBySampleAndSingAsIfTheyWere)
{
    juce::Random random (129);
    for (int run = 0; run < 24; ++run)
    {
        SCOPED_TRACE (run);
        Project song;
        auto& songTrack = *song.getTrack (0);
        song.addNoteGroup (std::make_unique<NoteGroup> ("verse"), -1, false);
        auto* library = song.getNoteGroup (0);
        int64_t t = 0;
        for (int i = 0; i < 12; ++i)
        {
            const auto length = (1 + random.nextInt (6)) * quarter / 2;
            addNote (*library, t, length + (random.nextInt (4) == 0 ? quarter / 3 : 0), 50 + random.nextInt (20));
            t += length + (random.nextInt (3) == 0 ? random.nextInt (5) * quarter : 0);
        }
        addNote (songTrack.mainGroup, 0, t, 60);
        auto reference = std::make_unique<NoteGroupReference> (library, &songTrack);
        reference->blickOffset = random.nextInt (4) * quarter;
        auto& placed = *songTrack.getGroupReference (songTrack.addGroupReference (std::move (reference), -1, false));

        std::vector<Automation*> curves { library->getParameter ({ ParameterType::pitchDelta, {} }), library->getParameter ({ ParameterType::vibratoEnv, {} }),
                                          songTrack.mainGroup.getParameter ({ ParameterType::pitchDelta, {} }),
                                          songTrack.mainGroup.getParameter ({ ParameterType::vibratoEnv, {} }) };
        for (size_t c = 0; c < curves.size(); ++c)
            if (random.nextInt (4) != 0)
                curves[c]->addPoint (random.nextInt (8) * quarter, c % 2 == 0 ? (float) random.nextInt (300) - 150.0f : 0.25f + 1.5f * random.nextFloat(), false);
        if (random.nextBool())
            placed.systemPitchDelta.addPoint (quarter, 0.0f, false);

        const auto start = placed.blickOffset + random.nextInt (4) * quarter - quarter;
        const auto end = start + t + quarter;
        const auto count = 50 + random.nextInt (500);
        PitchCurveBuilder builder (placed);
        builder.rangeStart = start;
        builder.rangeEnd = end;
        builder.prepare();
        const auto worked = builder.getSamplesWorked();
        const auto heldCurve = builder.snapshot (start, end, count, true).generate();
        EXPECT_EQ (builder.getSamplesWorked(), worked);
        EXPECT_EQ (builder.generate (start, end, count, true), heldCurve);

        for (auto* curve : curves)
        {
            const auto value = curve->getValueAt (0, curve->getInterpolationMethod());
            curve->addPoint (2 * t + quarter, value, false);
            curve->addPoint (3 * t + quarter, value, false);
        }
        const auto sampled = builder.snapshot (start, end, count, true).generate();
        ASSERT_GE (builder.getSamplesWorked(), worked + (uint64_t) count) << "the curves were read sample by sample";
        EXPECT_EQ (sampled, heldCurve);
    }
}

// Notes silenced by an overlap are rests, and with the gaps beside them one rest: the note after
// it glides in from the note before it as if the silenced notes were deleted (once each was a
// rest of its own, and the glide rose from a rest's pitch of -1, semitones off at the onset).
TEST_F (BuilderTest, NotesSilencedByOverlapsAreOneRestWithTheGapsBesideThem)
{
    struct Case
    {
        const char* name;
        std::vector<Span> silenced; // between the sung notes at [0, 2) and [6, 8) quarters
    };
    const Case cases[] = {
        { "a pair between gaps", { { 3 * quarter, quarter }, { 7 * quarter / 2, quarter } } },
        { "a note inside another, then a gap", { { 2 * quarter, 2 * quarter }, { 5 * quarter / 2, quarter / 2 } } },
        { "a gap, then a chain of three", { { 3 * quarter, quarter }, { 15 * quarter / 4, quarter }, { 9 * quarter / 2, 3 * quarter / 2 } } },
        { "two notes from one onset between gaps", { { 5 * quarter / 2, quarter }, { 5 * quarter / 2, 2 * quarter } } },
    };
    Project plain;
    auto& plainTrack = *plain.getTrack (0);
    plainTrack.mainGroup.getParameter ({ ParameterType::vibratoEnv, {} })->addPoint (0, 0.0f, false);
    addNote (plainTrack.mainGroup, 0, 2 * quarter, 60);
    addNote (plainTrack.mainGroup, 6 * quarter, 2 * quarter, 67);
    PitchCurveBuilder plainBuilder (plainTrack.mainRef);
    const auto withoutThem = curve (plainBuilder, 0, 10 * quarter, 400);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        while (group.getNumNotes() > 0)
            group.removeNote (0, false);
        addNote (group, 0, 2 * quarter, 60);
        addNote (group, 6 * quarter, 2 * quarter, 67);
        for (const auto& span : c.silenced)
            addNote (group, span.onset, span.duration, 48);

        PitchCurveBuilder builder (track.mainRef);
        const auto values = curve (builder, 0, 10 * quarter, 400);
        ASSERT_EQ (values.size(), 400u);
        // The last eighth into the sung note at sample 240, and its onset: on its pitch.
        double furthest = 0.0;
        for (size_t k = 220; k <= 240; ++k)
            furthest = std::max (furthest, std::abs (std::abs (values[k]) - 67.0));
        EXPECT_LT (furthest, 0.6) << "semitones off the sung note as it comes in";
        EXPECT_TRUE (sameCurves (values, withoutThem));
    }
}

// A render asks for the curve range by range, each ending anywhere: every range samples what the
// curve of the whole group has there, also where it begins or ends among silenced notes and gaps.
TEST_F (BuilderTest, ARangeSamplesWhatTheWholeCurveHasThere)
{
    const std::pair<Span, int> notes[] = {
        { { 0, quarter }, 50 },                               // a pair silenced at the group's start
        { { quarter / 2, quarter }, 52 },
        { { 2 * quarter, 2 * quarter }, 60 },                  // sung, then a gap
        { { 5 * quarter, quarter }, 62 },                      // a pair between gaps
        { { 11 * quarter / 2, quarter }, 64 },
        { { 15 * quarter / 2, quarter }, 65 },                 // sung, legato into a chain of three
        { { 17 * quarter / 2, quarter }, 67 },
        { { 9 * quarter, quarter }, 69 },
        { { 19 * quarter / 2, 3 * quarter / 2 }, 71 },
        { { 12 * quarter, quarter }, 62 },                     // sung, legato into a note inside another
        { { 13 * quarter, 2 * quarter }, 64 },
        { { 27 * quarter / 2, quarter / 2 }, 66 },
        { { 17 * quarter, quarter }, 57 },                     // sung, then a pair ending the group
        { { 19 * quarter, quarter }, 59 },
        { { 39 * quarter / 2, quarter }, 61 },
    };
    for (const auto& [span, pitch] : notes)
        addNote (group, span.onset, span.duration, pitch);

    constexpr int64_t step = quarter / 20;
    constexpr int samples = 22 * 20;
    PitchCurveBuilder whole (track.mainRef);
    const auto everything = curve (whole, 0, samples * step, samples);

    PitchCurveBuilder builder (track.mainRef);
    for (int first = 0; first < samples; first += 7)
        for (int end = first + 1; end <= samples; end += 11)
        {
            const auto values = curve (builder, first * step, end * step, end - first);
            const std::vector<double> expected (everything.begin() + first, everything.begin() + end);
            ASSERT_TRUE (sameCurves (values, expected, (size_t) first)) << "over samples " << first << " to " << end;
        }
}
