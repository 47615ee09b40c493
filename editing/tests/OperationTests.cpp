/*
 * Checks edits of selected notes and placed groups: one-shot operations such as transposing,
 * snapping, splitting and adding takes, and drags made of several steps. A drag opens with
 * beginDrag(), takes its steps and is closed by finishEdits(), after which no edit may stay open.
 * Resize and detune steps give the total distance since the drag began, not the distance since the
 * last step. Resize distances are pixels, which a CoordinateState turns into blicks on its grid.
 */
#include "editing/ArrangementSelectionState.h"
#include "editing/tests/EditingScene.h"
#include "editing/viewmodels/CoordinateState.h"
#include "model/CompoundChange.h"

#include <gtest/gtest.h>

using editing_test::EditingScene;
using editing_test::quarter;

namespace
{
// With a division of 4, one grid step is quarter / 4 = 176400000 blicks. The state is returned by
// value, so a test can go on to set its own time scale.
CoordinateState snappingTo (int division)
{
    CoordinateState coordinates (CoordinateState::linkEverything);
    coordinates.setSnapping (division);
    return coordinates;
}

// A library group of notes [onset, onset + length) at the pitches given, placed at the offset.
NoteGroupReference& placeGroup (EditingScene& scene, std::vector<std::pair<int64_t, int32_t>> notes, int64_t offset, int64_t length = quarter)
{
    auto& group = project_test::addLibraryGroup (scene.project(), "verse", 0);
    for (const auto& [onset, pitch] : notes)
    {
        auto note = project_test::makeNote (onset, length, "la");
        note->pitch = pitch;
        group.addNote (std::move (note), -1, false);
    }
    const auto index = scene.track().addGroupReference (project_test::placeAt (group, offset), 0, false);
    return *scene.track().getGroupReference (index);
}
} // namespace

TEST (NoteOperations, TranspositionStaysInsideTheRange)
{
    EditingScene scene ({ { 0, quarter, "a", 110 } });
    scene.selectNotes ({ 0 });
    // 110 + 12 would pass the upper limit of 111, so the note moves by the one semitone that fits
    // instead of staying where it is.
    scene.state().transposeSelectedNotes (12, 13.0, 111.0);
    EXPECT_EQ (scene.note (0)->pitch, 111);

    // The highest note decides for the whole group: 72 + 39 = 111, so 39 of the 48 semitones are
    // applied and the distance to the note at 60 is kept. Each group is limited on its own, so the
    // empty one still takes all 48.
    auto& spanning = placeGroup (scene, { { 0, 60 }, { quarter, 72 } }, 0);
    auto& empty = placeGroup (scene, {}, 8 * quarter);
    scene.state().selectGroup (&spanning);
    scene.state().selectGroup (&empty);
    scene.state().transposeSelectedGroups (48, 0.0, 111.0);
    EXPECT_EQ (spanning.pitchOffset, 39);
    EXPECT_EQ (empty.pitchOffset, 48); // no notes to keep in range
    // A one-shot operation has to close the edits it opens, on a group without notes as well.
    EXPECT_EQ (empty.getEditSnapshot(), nullptr);
    EXPECT_EQ (scene.track().getOpenEditCount(), 0);
}

TEST (NoteOperations, SnappingKeepsAtLeastOneGridStep)
{
    // The note ends at quarter + 70561000, less than half a step past the grid line, so both of
    // its ends are nearest to quarter. Rounding alone would leave a length of zero; the note gets
    // one step instead.
    EditingScene scene ({ { quarter + 1000, quarter / 10 } });
    scene.selectNotes ({ 0 });
    scene.state().snapSelectedNotesToGrid (snappingTo (4));
    EXPECT_EQ (scene.times(), (std::vector<std::pair<int64_t, int64_t>> { { quarter, 176400000 } }));
}

TEST (NoteOperations, SplittingANoteNeedsAPositionInsideIt)
{
    EditingScene scene ({ { 0, quarter, "la" } });
    auto* note = scene.note (0);
    scene.selectNotes ({ 0 });
    // Both ends count as outside the note: a cut there would leave a part of length zero.
    scene.state().splitNoteAt (note, 0);
    scene.state().splitNoteAt (note, quarter);
    EXPECT_EQ (scene.mainGroup().getNumNotes(), 1);

    // The left part keeps the lyric and the right one gets "-", which carries the syllable on.
    // Both parts end up selected, though only the whole note was before.
    scene.state().splitNoteAt (note, quarter / 4);
    EXPECT_EQ (scene.times(), (std::vector<std::pair<int64_t, int64_t>> { { 0, quarter / 4 }, { quarter / 4, 3 * quarter / 4 } }));
    EXPECT_EQ (scene.lyrics(), juce::StringArray ("la", "-"));
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 2);
}

TEST (NoteOperations, SplittingANoteKeepsItsPitchMode)
{
    // Both values are tried, so that the default of a new note cannot pass for a copied flag.
    for (const bool instant : { true, false })
    {
        EditingScene scene ({ { 0, quarter, "la", 64 } });
        auto* note = scene.note (0);
        note->musicalType = Note::rap;
        note->setInstantMode (instant);
        scene.selectNotes ({ 0 });
        scene.state().splitNoteAt (note, quarter / 2);

        ASSERT_EQ (scene.mainGroup().getNumNotes(), 2);
        const auto* right = scene.note (1);
        EXPECT_EQ (right->isInstantMode(), instant);
        EXPECT_EQ (right->pitch, 64);
        EXPECT_EQ (right->musicalType, Note::rap);
    }
}

TEST (NoteOperations, ShortSilencesCountGapsAndOverlapsButNotTouchingNotes)
{
    constexpr int64_t q = quarter;
    // Note 1 is not selected but still counts as the successor of note 0: the distance is measured
    // to the next note in the group, selected or not. The overlap after note 2 is 1000 blicks.
    EditingScene scene ({ { 0, q }, { q + 44100000, q }, { 3 * q, q }, { 4 * q - 1000, q }, { 5 * q - 1000, q } });
    scene.selectNotes ({ 0, 2, 3, 4 });
    // Note 0 is followed after 44100000 blicks, note 2 is overlapped by its successor; note 3
    // touches its successor and note 4 is the last one.
    EXPECT_EQ (scene.state().countShortSilences (88200000), 2);
}

TEST (NoteOperations, AdjacentTakeAfterTheLastActiveOneChangesNothing)
{
    EditingScene scene ({ { 0, quarter } });
    auto* note = scene.note (0);
    note->pitchTakes.addTake (RetakeList::Take (1), false);
    note->pitchTakes.switchTake (1, false);
    scene.selectNotes ({ 0 });
    // The first flag picks the pitch takes, the second the direction, with true for forward. Take
    // 1 is the last one here, and going forward from it must not wrap round to take 0.
    scene.state().selectAdjacentTake (true, true);
    EXPECT_EQ (note->pitchTakes.getActiveTakeId(), 1);
    scene.state().selectAdjacentTake (true, false);
    EXPECT_EQ (note->pitchTakes.getActiveTakeId(), 0);
}

TEST (NoteOperations, AGeneratedTakeFollowsTheHighestIdAndKeepsEachListsActiveExpression)
{
    EditingScene scene ({ { 0, quarter }, { quarter, quarter }, { 2 * quarter, quarter } });
    RetakeList::Take strong (4);
    strong.expr = 1.5f;
    scene.note (0)->pitchTakes.addTake (strong, false);
    scene.note (0)->pitchTakes.switchTake (4, false);
    scene.note (2)->timbreTakes.addTake (RetakeList::Take (9), false); // the other kind does not count
    scene.selectNotes ({ 0, 1 });

    // One id serves all selected notes. The highest pitch take among them is 4, on note 0, so the
    // new take is 5 on note 1 too, although that note had no take 4. Each new take gets its expr
    // from the take that was active in its own list: 1.5 and 1.0.
    EXPECT_EQ (scene.state().generateTake (true), 5);
    for (const auto& [index, expr] : { std::pair { 0, 1.5f }, std::pair { 1, 1.0f } })
    {
        SCOPED_TRACE (index);
        const auto& takes = scene.note (index)->pitchTakes;
        EXPECT_EQ (takes.getActiveTakeId(), 5);
        EXPECT_EQ (takes.getActiveTake()->expr, expr);
    }
    EXPECT_EQ (scene.note (2)->pitchTakes.getNumTakes(), 1) << "not selected";
}

TEST (GroupOperations, DroppingOnAnotherTrackLeavesMainReferencesBehind)
{
    EditingScene scene;
    auto& reference = placeGroup (scene, { { 0, 60 } }, 0);
    scene.project().addTrack (std::make_unique<Track> (&scene.project()), -1, false);
    auto& target = *scene.project().getTrack (1);

    ArrangementSelectionState arrangement;
    // Selected along with the placed group to show that the move passes over it. The counts below
    // do not include a track's main reference, hence the 0.
    arrangement.selectGroup (&scene.track().mainRef);
    arrangement.selectGroup (&reference);
    arrangement.moveSelectedGroupsToTrack (target);
    EXPECT_EQ (scene.track().getNumGroupReferences(), 0);
    EXPECT_EQ (target.getNumGroupReferences(), 1);
    // The same object changes tracks and no copy is made, so pointers to it, such as the one in
    // the selection, still name the moved group.
    EXPECT_EQ (target.getGroupReference (1), &reference);
    EXPECT_TRUE (arrangement.isGroupSelected (&reference));
}

TEST (GroupSplitting, SinglyReferencedGroupKeepsTheNotesBeforeTheClick)
{
    EditingScene scene;
    auto& reference = placeGroup (scene, { { 0, 60 }, { quarter, 62 }, { 2 * quarter, 64 }, { 3 * quarter, 65 } }, 4 * quarter);
    auto* group = reference.getTarget();
    // The click is a timeline position. Less the offset of 4 * quarter it is 2 * quarter + 10 in
    // the group, inside the third note, and that note goes to the right part whole.
    NoteGroupReferenceSelectable::splitGroupAt (reference, 4 * quarter + 2 * quarter + 10);

    EXPECT_EQ (group->getNumNotes(), 2);
    ASSERT_EQ (scene.track().getNumGroupReferences(), 2);
    auto* right = scene.track().getGroupReference (2);
    EXPECT_EQ (right->getTarget()->getName(), "verse_R");
    // The right notes are shifted back by 2 * quarter to begin at 0, and the offset grows by the
    // same amount, so they stay where they were on the timeline.
    EXPECT_EQ (right->blickOffset, 6 * quarter);
    EXPECT_EQ (right->getTarget()->getNote (0)->onset, 0);
    EXPECT_EQ (right->getTarget()->getNote (1)->pitch, 65);
}

TEST (GroupSplitting, SharedGroupIsReplacedByLeftAndRightCopiesOnTheClickedTrackOnly)
{
    EditingScene scene;
    auto& reference = placeGroup (scene, { { 0, 60 }, { quarter, 62 }, { 2 * quarter, 64 }, { 3 * quarter, 65 } }, 4 * quarter);
    auto* group = reference.getTarget();
    reference.pitchOffset = 3;
    // This second placement makes the group shared. Splitting the group itself would now take
    // notes away from this placement too, so the split has to work on copies.
    scene.track().addGroupReference (project_test::placeAt (*group, 20 * quarter), 0, false);

    // At the first note there is no left part: nothing changes.
    const auto before = scene.saved();
    NoteGroupReferenceSelectable::splitGroupAt (reference, 4 * quarter + 10);
    EXPECT_EQ (scene.saved(), before);
    // In a gap neither.
    NoteGroupReferenceSelectable::splitGroupAt (reference, 2 * quarter);
    EXPECT_EQ (scene.saved(), before);

    // In group time this is quarter + 10, inside the second note, so the right copy is placed at 4
    // * quarter + quarter. It also carries over the pitchOffset of 3 from the placement that was
    // split.
    NoteGroupReferenceSelectable::splitGroupAt (reference, 4 * quarter + quarter + 10);
    ASSERT_EQ (scene.track().getNumGroupReferences(), 3);
    auto* left = scene.track().getGroupReference (1);
    auto* right = scene.track().getGroupReference (2);
    EXPECT_EQ (left->getTarget()->getName(), "verse_L");
    EXPECT_EQ (right->getTarget()->getName(), "verse_R");
    EXPECT_EQ (left->blickOffset, 4 * quarter);
    EXPECT_EQ (right->blickOffset, 5 * quarter);
    EXPECT_EQ (right->pitchOffset, 3);
    EXPECT_EQ (left->getTarget()->getNumNotes() + right->getTarget()->getNumNotes(), 4);
    // The other placement still shows the original group with all four notes.
    EXPECT_EQ (scene.track().getGroupReference (3)->getTarget(), group);
    EXPECT_EQ (group->getNumNotes(), 4);
}

TEST (Drags, GroupsStopAtTheTimelineStart)
{
    EditingScene scene;
    auto& reference = placeGroup (scene, { { 0, 60 }, { quarter, 62 } }, 4 * quarter);
    auto& empty = placeGroup (scene, {}, 8 * quarter);
    ArrangementSelectionState arrangement;
    arrangement.selectGroup (&reference);
    arrangement.selectGroup (&empty);
    EXPECT_EQ (arrangement.NoteGroupReferenceSelectable::beginDrag(), 2);
    // Each group is stopped on its own: the same motion takes the first one back by five quarters
    // and the empty one by seven. An offset may become negative as long as the last note does not
    // start before 0. The pitch part of the motion is applied in full.
    arrangement.moveDrag (-100 * quarter, 2, nullptr);
    EXPECT_EQ (reference.blickOffset, -quarter); // its last note starts at the timeline's start
    EXPECT_EQ (empty.blickOffset, quarter);
    EXPECT_EQ (reference.pitchOffset, 2);
    arrangement.NoteGroupReferenceSelectable::finishEdits();
    EXPECT_FALSE (arrangement.hasUnfinishedEdits());
}

TEST (Drags, ResizesKeepOneStepAndStopAtTheTimelineStart)
{
    const auto coordinates = snappingTo (4); // one step is a sixteenth... of a quarter: 176400000
    const auto step = quarter / 4;
    EditingScene scene ({ { quarter, step } });
    scene.selectNotes ({ 0 });
    scene.state().beginDrag();
    // The flag is false for the right end and true for the left. The distances overshoot by far,
    // so the limits alone decide the results.
    scene.state().resizeDrag (false, -1000000, coordinates);
    EXPECT_EQ (scene.note (0)->duration, step);
    // The left end stops at 0 while the right one stays at quarter + step, where the drag found
    // it, and this gives the new duration.
    scene.state().resizeDrag (true, -1000000000, coordinates);
    EXPECT_EQ (scene.note (0)->onset, 0);
    EXPECT_EQ (scene.note (0)->duration, quarter + step);
    scene.state().finishEdits();
}

TEST (Drags, OverlaplessResizeShortensTheNeighbourFromTheFront)
{
    auto coordinates = snappingTo (0);
    coordinates.setTimeLimits (0.0, 1.0e12);
    coordinates.setTimeScale (1.0 / 256.0); // a pixel is 256 blicks
    EditingScene scene ({ { 0, quarter }, { quarter, quarter } });
    scene.state().overlaplessResizing = true;
    scene.selectNotes ({ 0 });
    scene.document.undoManager.beginNewTransaction();
    scene.state().beginDrag();
    // quarter / 2 is 352800000 blicks or exactly 1378125 pixels, so the cast loses nothing and the
    // expected onset can be exact.
    scene.state().resizeDrag (false, (int32_t) (quarter / 2 / 256), coordinates);
    EXPECT_EQ (scene.note (1)->onset, quarter + quarter / 2);
    // Counted from the start of the drag: the note ends at 3 * quarter, not at 3.5 * quarter as it
    // would if the steps added up. The neighbour shrinks no further than 44100000 and keeps its
    // end at 2 * quarter, so the longer note now covers it.
    scene.state().resizeDrag (false, (int32_t) (2 * quarter / 256), coordinates);
    EXPECT_EQ (scene.note (1)->duration, 44100000);
    scene.state().finishEdits();
    // The neighbour was changed without being selected, so its edit must be closed along with that
    // of the selected note.
    EXPECT_EQ (scene.mainGroup().getOpenEditCount(), 0);
    EXPECT_EQ (scene.times(), (std::vector<std::pair<int64_t, int64_t>> { { 0, 3 * quarter }, { 2 * quarter - 44100000, 44100000 } }));

    // With two notes selected no neighbour is touched.
    EditingScene two ({ { 0, quarter }, { quarter, quarter }, { 2 * quarter, quarter } });
    two.state().overlaplessResizing = true;
    two.selectNotes ({ 0, 1 });
    two.state().beginDrag();
    two.state().resizeDrag (false, (int32_t) (quarter / 2 / 256), coordinates);
    two.state().finishEdits();
    EXPECT_EQ (two.note (2)->onset, 2 * quarter);
}

TEST (Drags, DetuneBeyondThreeQuartersOfASemitoneMovesThePitch)
{
    struct Case
    {
        int32_t earlier, cents, pitch, detune; // earlier: a step of the same drag before, 0 for none
    };
    // A drag that carried into the next semitone and came back lands where a direct drag would.
    for (const auto& c : { Case { 0, 60, 60, 60 }, Case { 0, 80, 61, -20 }, Case { 0, -80, 59, 20 }, Case { 100, 50, 60, 50 },
                           Case { 100, -50, 60, -50 } })
    {
        SCOPED_TRACE (juce::String (c.earlier) + " then " + juce::String (c.cents));
        EditingScene scene ({ { 0, quarter } });
        scene.selectNotes ({ 0 });
        scene.state().beginDrag();
        if (c.earlier != 0)
            scene.state().detuneDrag (c.earlier);
        // The pitch and the rest are worked out from the total since beginDrag(). 80 is over 75,
        // so 60 becomes 61 with 80 - 100 = -20. For 100 then 50, the first step reaches pitch 61;
        // going on from there would give 61 and -50, the same sound but not the 60 and 50 of a
        // direct drag.
        scene.state().detuneDrag (c.cents);
        scene.state().finishEdits();
        EXPECT_EQ (scene.note (0)->pitch, c.pitch);
        EXPECT_EQ (scene.note (0)->detune, c.detune);
    }
}

// Each step of a drag is one change of its own: listeners answer what they heard of its notes
// once every note has moved, and before the step returns (the next motion of the mouse).
TEST (Drags, EachStepIsOneChangeOfItsOwn)
{
    struct Case
    {
        const char* name;
        std::function<void (TrackInnerSelectionState&, const CoordinateState&)> step;
    };
    // The calls qualified with NoteSelectable reach the version for notes alone, past the one of
    // the same name in the track editor's state, which the second case calls.
    const Case cases[] = {
        { "motion", [] (auto& s, auto&) { s.NoteSelectable::moveDrag (quarter, 2, nullptr, nullptr); } },
        { "motion of the track editor's selection", [] (auto& s, auto&) { s.moveDrag (quarter, 2, nullptr); } },
        { "resize", [] (auto& s, auto& c) { s.NoteSelectable::resizeDrag (false, (int32_t) (quarter / 256), c, nullptr); } },
        { "detune", [] (auto& s, auto&) { s.detuneDrag (30); } },
    };
    auto coordinates = snappingTo (0);
    coordinates.setTimeLimits (0.0, 1.0e12);
    coordinates.setTimeScale (1.0 / 256.0); // a pixel is 256 blicks
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EditingScene scene ({ { 0, quarter }, { 2 * quarter, quarter } });
        scene.selectNotes ({ 0, 1 });
        scene.state().beginDrag();
        // What a listener holds for each note it hears is answered once, with every note heard.
        std::vector<size_t> heardWhenAnswered;
        // Created after beginDrag(), so the log holds the events of the step alone.
        test_document::EventLog<Note::EventReposition> heard ([&] (const Note::EventReposition&) {
            // The answer waits until the whole change is done. Two answers of 2 mean that both
            // notes had been heard by then; a separate change for each note would give 1 and 2.
            CompoundChange::whenWhole ([&] { heardWhenAnswered.push_back (heard.records.size()); });
            return true;
        });
        c.step (scene.state(), coordinates);
        // Checked before finishEdits(), because answers that came only at the end of the drag
        // would be too late for the next step.
        EXPECT_EQ (heard.records.size(), 2u);
        EXPECT_EQ (heardWhenAnswered, (std::vector<size_t> { 2, 2 }));
        scene.state().finishEdits();
    }
}
