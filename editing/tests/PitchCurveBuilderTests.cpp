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
