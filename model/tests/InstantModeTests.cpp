/*
 * Tests the instant-mode flag of notes in two ways: the weight a group derives from the flags at a
 * given time, and what happens to the pitch curves when a note enters or leaves the mode. The
 * pitch tests share a fixture with a flat user curve at 50 and a system curve that each test fills
 * as it needs. Most of them take readings first, make one call on the group reference, and compare
 * the curves afterwards. Undo is tested by opening a record just before the call.
 */
#include "model/tests/ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace project_test;

namespace
{
// Times below are integer fractions of this, down to Q / 32, so sample points meet the note edges
// exactly only while Q divides evenly.
constexpr int64_t Q = Blicks::perQuarter;

// Onset, duration and instant-mode flag of each note.
using NoteList = std::initializer_list<std::tuple<int64_t, int64_t, bool>>;

// Notes go in without undo, so the set-up leaves nothing in the history; a later test relies on
// that when it expects canUndo to be false.
void addNotes (NoteGroup& group, NoteList notes)
{
    for (const auto& [onset, duration, instant] : notes)
    {
        auto note = makeNote (onset, duration);
        note->setInstantMode (instant);
        group.addNote (std::move (note), -1, false);
    }
}
} // namespace

TEST (InstantModeWeight, FollowsTheFlagsWithSmoothCrossings)
{
    NoteGroup empty ("empty");
    EXPECT_EQ (empty.getInstantModeWeightAt (0), 0.0f);

    // When the notes agree, their value also holds before the first, in the gap and after the
    // last.
    NoteGroup same ("same");
    addNotes (same, { { 0, Q, true }, { 2 * Q, Q, true } });
    for (const auto t : { -Q, Q / 2, Q + Q / 2, 5 * Q })
        EXPECT_EQ (same.getInstantModeWeightAt (t), 1.0f) << t;

    // Touching notes cross over a raised cosine centred on their boundary, an eighth of a
    // quarter to each side, or half the length of a note shorter than a quarter of a quarter.
    NoteGroup touching ("touching");
    // The middle note is Q / 8 long, so crossings reach only Q / 16 into it, while they reach Q /
    // 8 into its long neighbours. The two sides of one boundary can thus have different widths.
    addNotes (touching, { { 0, Q, true }, { Q, Q / 8, false }, { Q + Q / 8, 4 * Q, true } });
    struct Case
    {
        int64_t t;
        float weight;
    };
    // At Q - Q / 16 the crossing is halfway to the boundary on the wide side: 0.5 + 0.5 * cos (45
    // degrees) = 0.8535534. At Q + Q / 16, the middle of the short note, both crossings meet and
    // the weight just touches 0.
    const Case touchingCases[] = {
        { Q - Q / 8, 1.0f }, { Q - Q / 16, 0.8535534f }, { Q, 0.5f }, { Q + Q / 16, 0.0f },
        { Q + Q / 8, 0.5f }, { Q + Q / 8 + Q / 16, 0.8535534f }, { Q + Q / 4, 1.0f },
        { -Q, 1.0f }, { 6 * Q, 1.0f },
    };
    for (const auto& c : touchingCases)
        EXPECT_NEAR (touching.getInstantModeWeightAt (c.t), c.weight, 1e-5f) << c.t;

    // Across a gap the weight moves over the whole gap, halfway at its middle.
    NoteGroup gap ("gap");
    // The gap runs from Q to 3 * Q, so Q + Q / 2 is a quarter of the way across and gives 0.5 +
    // 0.5 * cos (45 degrees). Past the last note its own flag holds.
    addNotes (gap, { { 0, Q, true }, { 3 * Q, Q, false } });
    EXPECT_NEAR (gap.getInstantModeWeightAt (2 * Q), 0.5f, 1e-6f);
    EXPECT_NEAR (gap.getInstantModeWeightAt (Q + Q / 2), 0.8535534f, 1e-5f);
    EXPECT_EQ (gap.getInstantModeWeightAt (10 * Q), 0.0f);
}

//==============================================================================
namespace
{
// The notes in the main group of a project's track, the user's pitch deviation a linear curve
// of 50 cents everywhere.
struct PitchFixture
{
    explicit PitchFixture (NoteList notes)
    {
        // The document is declared last but is already built when this body runs, so the accessors
        // can be used here.
        addNotes (group(), notes);
        // Both curves are linear so that values read between points follow straight lines, and the
        // sum of two flat stretches is flat too.
        user().loadInterpolationMethod (Automation::linear);
        reference().systemPitchDelta.loadInterpolationMethod (Automation::linear);
        for (int64_t t = -2 * Q; t <= 8 * Q; t += Q / 8)
            user().addPoint (t, 50.0f, false);
    }

    // The accessors look the objects up again on each call, so a test keeps no reference of its
    // own across an undo.
    Track& track() { return *document.project.getTrack (0); }
    NoteGroup& group() { return track().mainGroup; }
    NoteGroupReference& reference() { return track().mainRef; }
    Automation& user() { return *group().getParameter ({ ParameterType::pitchDelta, {} }); }
    Automation& system() { return reference().systemPitchDelta; }
    // The user's curve plus the system curve. Moving pitch from one to the other leaves this sum
    // unchanged, which is what the tests for leaving and compensating measure.
    float sung (int64_t t) { return user().getValueAt (t, Automation::linear) + system().getValueAt (t, Automation::linear); }

    UndoableProject document;
};
} // namespace

TEST (InstantModePitch, EnteringWithResetClearsTheDeviationOverANoteBetweenRests)
{
    PitchFixture f ({ { 0, Q, false }, { 2 * Q, Q, false } });
    // Starts a fresh record, so that a single undo takes back both the flag and the curve edit.
    f.document.project.newUndoRecord();
    f.reference().enterInstantMode (1, true);

    EXPECT_TRUE (f.group().getNote (1)->isInstantMode());
    // Both edges of the note count as part of it and must read 0, while the neighbouring note and
    // the time well after it keep their 50.
    for (int64_t t = 2 * Q; t <= 3 * Q; t += Q / 8)
        EXPECT_EQ (f.user().getValueAt (t, Automation::linear), 0.0f) << t;
    EXPECT_EQ (f.user().getValueAt (Q / 2, Automation::linear), 50.0f);
    EXPECT_EQ (f.user().getValueAt (5 * Q, Automation::linear), 50.0f);

    // One undo brings back the curve and the flag.
    f.document.undoManager.undo();
    EXPECT_FALSE (f.group().getNote (1)->isInstantMode());
    EXPECT_EQ (f.user().getValueAt (2 * Q + Q / 2, Automation::linear), 50.0f);
}

TEST (InstantModePitch, SwitchingToTheStateANoteIsInRecordsNothing)
{
    PitchFixture f ({ { 0, Q, true }, { 2 * Q, Q, false } });
    const auto before = f.user().getAllPoints (false);
    f.document.project.newUndoRecord();
    // Note 0 is already in the mode, note 1 is already out of it, and index 7 does not exist among
    // two notes. All three calls must leave both the curve and the history untouched, even with
    // reset asked for.
    f.reference().enterInstantMode (0, true);
    f.reference().leaveInstantMode (1, true);
    f.reference().enterInstantMode (7, true);
    EXPECT_EQ (f.user().getAllPoints (false), before);
    EXPECT_FALSE (f.document.undoManager.canUndo());
}

TEST (InstantModePitch, LeavingWithoutResetKeepsTheSungPitchInsideTheNote)
{
    PitchFixture f ({ { 0, Q, false }, { 2 * Q, Q, true } });
    // The system curve gets a wave of up to 20 either way, starting and ending Q / 8 outside the
    // note so that its edges are covered as well.
    for (int64_t t = 2 * Q - Q / 8; t <= 3 * Q + Q / 8; t += Q / 16)
        f.system().addPoint (t, (float) (20.0 * std::sin ((double) t / Q * 3.0)), false);
    // The sum has to be sampled before the call, because leaving the mode rewrites the curve it is
    // read from.
    std::vector<float> before;
    for (int64_t t = 2 * Q; t <= 3 * Q; t += Q / 16)
        before.push_back (f.sung (t));

    f.reference().leaveInstantMode (1, false);
    EXPECT_FALSE (f.group().getNote (1)->isInstantMode());
    size_t i = 0;
    // The user's curve alone must now give what both gave together: where the system curve held
    // 20, it should read about 70.
    for (int64_t t = 2 * Q; t <= 3 * Q; t += Q / 16)
        EXPECT_NEAR (f.user().getValueAt (t, Automation::linear), before[i++], 0.05f) << t;
}

TEST (InstantModePitch, LeavingWithResetDropsTheSystemPitchAndAttributes)
{
    PitchFixture f ({ { 0, Q, true } });
    f.group().getNote (0)->systemAttributes.tF0Left = 0.2f;
    f.system().addPoint (Q / 2, 30.0f, false);
    const auto before = f.user().getAllPoints (false);

    f.reference().leaveInstantMode (0, true);
    EXPECT_FALSE (f.group().getNote (0)->isInstantMode());
    // A dropped attribute reads as NaN, not as 0.
    EXPECT_TRUE (std::isnan (f.group().getNote (0)->systemAttributes.tF0Left));
    EXPECT_EQ (f.user().getAllPoints (false), before);
}

TEST (InstantModePitch, ClearingTheSystemCurveKeepsOnlyWhatLiesNearNotes)
{
    PitchFixture f ({ { Q, Q, true }, { 4 * Q, Q, true } });
    for (int64_t t = 0; t <= 6 * Q; t += Q / 8)
        f.system().addPoint (t, 10.0f, false);

    f.reference().clearSystemPitchOutsideNotes();
    // Keeping this margin around the notes leaves 0.75 to 2.25 quarters and 3.75 to 5.25 quarters;
    // points outside may stay only if they are 0.
    const auto sixteenth = Q / 4;
    for (const auto& [t, v] : f.system().getAllPoints (false))
    {
        const auto nearNote = (t >= Q - sixteenth && t <= 2 * Q + sixteenth) || (t >= 4 * Q - sixteenth && t <= 5 * Q + sixteenth);
        EXPECT_TRUE (nearNote || v == 0.0f) << t;
        if (t == Q + Q / 2 || t == 4 * Q)
        {
            EXPECT_EQ (v, 10.0f) << t;
        }
    }
    EXPECT_EQ (f.system().getValueAt (3 * Q, Automation::linear), 0.0f);
    // The outer edge of the margin must itself read 0, which the loop above does not demand, as it
    // accepts any value there.
    EXPECT_EQ (f.system().getValueAt (Q - sixteenth, Automation::linear), 0.0f);

    // With no notes and no system points, the call must not add points of its own.
    PitchFixture bare (NoteList {});
    bare.reference().clearSystemPitchOutsideNotes();
    EXPECT_TRUE (bare.system().getPoints().empty());
}

TEST (InstantModePitch, CompensationKeepsTheSumOverRunsOfNeighbouringNotes)
{
    // Notes 1 to 3 touch one another; 7 stands alone.
    PitchFixture f ({ { 0, Q / 2, false }, { Q, Q / 2, true }, { Q + Q / 2, Q / 2, true }, { 2 * Q, Q / 2, true }, { 3 * Q, Q / 2, false },
                      { 4 * Q, Q / 2, false }, { 5 * Q, Q / 2, false }, { 6 * Q, Q / 2, true } });
    // A flat 30 lies over the notes to be compensated, so the user's 50 has to fall to about 20
    // there for the sum to stay at 50.
    for (int64_t t = Q - Q / 4; t <= 7 * Q; t += Q / 32)
        f.system().addPoint (t, 30.0f, false);
    std::map<int64_t, float> previousUser;
    for (int64_t t = Q; t <= 7 * Q; t += Q / 32)
        previousUser[t] = f.user().getValueAt (t, Automation::linear);

    // The indices are given out of order on purpose; 1, 2 and 3 still have to be handled as one
    // run.
    f.reference().compensateSystemPitch ({ 3, 1, 2, 7 });
    // Only the outer Q / 8 of each run is left unchecked. The joins at Q + Q / 2 and 2 * Q lie
    // inside the first range, so a dip between touching notes would fail.
    const auto inside = [] (int64_t t) { return (t >= Q + Q / 8 && t <= 2 * Q + Q / 2 - Q / 8) || (t >= 6 * Q + Q / 8 && t <= 6 * Q + Q / 2 - Q / 8); };
    for (const auto& [t, value] : previousUser)
        if (inside (t))
        {
            EXPECT_NEAR (f.sung (t), value, 0.05f) << t;
        }
}
