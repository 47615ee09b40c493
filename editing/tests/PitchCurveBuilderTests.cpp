#include "editing/PitchCurveBuilder.h"

#include "editing/tests/TestTimes.h"
#include "model/NoteGroup.h"
#include "model/Project.h"
#include "model/Track.h"

#include <gtest/gtest.h>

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
