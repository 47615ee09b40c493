/*
 * Drives the selection states through selecting, range selecting, dragging, clearing and deleting,
 * for notes, group references and parameter points. A test builds a small document in an
 * EditingScene, calls its state() or a separate ArrangementSelectionState, then compares the
 * document, the selection and the posted events. An event log gathers what is posted after it was
 * made, so where it is created decides which events are counted. Drags follow the order begin,
 * move, finish, and several tests check that clearing or unselecting also finishes an open edit
 * and leaves it undoable.
 */
#include "editing/ArrangementSelectionState.h"
#include "editing/NoteSelectionSummary.h"
#include "editing/tests/EditingScene.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

using editing_test::quarter;
using editing_test::EditingScene;

namespace
{
using NoteEvents = test_document::EventLog<NoteSelectable::EventNoteSelection, std::pair<Note*, bool>>;
using ClearEvents = test_document::EventLog<NoteSelectable::EventClearNotes>;

// Reduces each event to the note's pointer and its new selected flag, so that a whole sequence of
// events can be compared with one vector, order included.
NoteEvents makeNoteLog()
{
    return NoteEvents ([] (const auto& e) { return std::make_pair (e.note, e.selected); });
}

// Ten notes of a quarter each, one quarter apart.
std::vector<editing_test::NoteSpec> tenNotes()
{
    std::vector<editing_test::NoteSpec> notes;
    // Note i covers [2i, 2i + 1) quarters: note 3 runs from 6 to 7 and note 4 starts at 8, so no
    // two notes touch.
    for (int i = 0; i < 10; ++i)
        notes.push_back ({ i * 2 * quarter, quarter, juce::String (i) });
    return notes;
}

// Keeps the order of the indices, which matters because the results are compared as ordered
// vectors.
std::vector<Note*> notesOf (EditingScene& scene, std::initializer_list<int> indices)
{
    std::vector<Note*> notes;
    for (const auto i : indices)
        notes.push_back (scene.note (i));
    return notes;
}
} // namespace

TEST (NoteSelection, SelectsEachNoteOnceAndUnselectsAgain)
{
    EditingScene scene (tenNotes());
    auto log = makeNoteLog();
    auto* note = scene.note (0);
    scene.state().selectNote (note);
    scene.state().selectNote (note);
    EXPECT_EQ (log.records.size(), 1u);
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 1);

    // The result is false although the note was selected: it does not tell whether the selection
    // changed.
    EXPECT_FALSE (scene.state().unselectNote (note, false));
    EXPECT_FALSE (scene.state().unselectNote (note, false)); // not selected: nothing posted
    scene.state().selectNote (note);
    // Five calls, three events: the repeated select and the repeated unselect post nothing, and a
    // note can be selected again after it was dropped.
    EXPECT_EQ (log.records, (std::vector<std::pair<Note*, bool>> { { note, true }, { note, false }, { note, true } }));
    EXPECT_EQ (scene.state().getSelectedNoteArray(), std::vector<Note*> { note });
}

TEST (NoteSelection, ClearingFinishesOpenEditsAsOneUndoableAction)
{
    EditingScene scene (tenNotes());
    ClearEvents clears;
    EXPECT_FALSE (scene.state().clearNotes (false)); // empty, still announced
    EXPECT_EQ (clears.records.size(), 1u);

    scene.selectNotes ({ 1 });
    // Starts a fresh transaction, so that the undo below has just the drag to take back.
    scene.document.undoManager.beginNewTransaction();
    // Qualified to run the note part of the drag directly, not the state's own beginDrag, which
    // the point tests use.
    scene.state().NoteSelectable::beginDrag (false);
    // Each step of the drag is the whole displacement from where the drag began.
    scene.state().NoteSelectable::moveDrag (quarter / 2, 2, nullptr, nullptr);
    scene.state().NoteSelectable::moveDrag (quarter, 3, nullptr, nullptr);
    // The drag was never finished by hand; clearing with true commits it and reports so.
    EXPECT_TRUE (scene.state().clearNotes (true));
    EXPECT_EQ (scene.mainGroup().getOpenEditCount(), 0);
    // The last step alone counts: 2 + 1 = 3 quarters and 60 + 3 = 63. Adding up both steps would
    // give 3.5 quarters and pitch 65.
    EXPECT_EQ (scene.note (1)->onset, 3 * quarter);
    EXPECT_EQ (scene.note (1)->pitch, 63);
    // One undo must bring back onset and pitch together.
    EXPECT_TRUE (scene.document.undoManager.undo());
    EXPECT_EQ (scene.note (1)->onset, 2 * quarter);
    EXPECT_EQ (scene.note (1)->pitch, 60);
}

TEST (NoteSelection, RangeAndAdjacentSelection)
{
    EditingScene scene (tenNotes());
    // With nothing selected there is no note to start the range from, so the call must leave the
    // selection empty.
    scene.state().selectNotesBetween (scene.note (8));
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 0); // not even the target

    scene.selectNotes ({ 2, 5 });
    // Created after notes 2 and 5 were selected, so the log holds just what the range adds.
    auto log = makeNoteLog();
    scene.state().selectNotesBetween (scene.note (8));
    std::vector<Note*> added;
    for (const auto& r : log.records)
        added.push_back (r.first);
    // The range runs from note 2 to the target 8 in time order; note 5 lies inside it but was
    // already selected, so it posts no second event.
    EXPECT_EQ (added, notesOf (scene, { 3, 4, 6, 7, 8 }));

    // Back-to-back notes: the range ends with the target, not with the note it touches.
    EditingScene touching ({ { 0, quarter, "a" }, { quarter, quarter, "b" }, { 2 * quarter, quarter, "c" }, { 3 * quarter, quarter, "d" } });
    touching.selectNotes ({ 0 });
    // Note 2 ends at 3 quarters, exactly where note 3 starts. An inclusive end of the range would
    // take note 3 as well.
    touching.state().selectNotesBetween (touching.note (2));
    EXPECT_EQ (touching.state().getSelectedNoteArray(), notesOf (touching, { 0, 1, 2 }));

    scene.state().clearNotes (false);
    scene.selectNotes ({ 9 });
    // Drops the event of selecting note 9, leaving the log empty for the check that a step past
    // the last note does nothing.
    log.records.clear();
    scene.state().selectAdjacentNote (true); // already the last note
    EXPECT_TRUE (log.records.empty());
    scene.state().selectAdjacentNote (false);
    // Stepping back replaces the selection: note 9 is dropped when note 8 is taken.
    EXPECT_EQ (scene.state().getSelectedNoteArray(), notesOf (scene, { 8 }));
}

TEST (NoteSelection, SortedCopyIsStableAndSnapshotsFollowTheDrag)
{
    EditingScene scene ({ { 0, quarter, "long" }, { 0, quarter / 2, "short" }, { 0, quarter / 2, "short2" } });
    // The group keeps its own order: at equal onsets the shorter notes come first, so the long
    // note, listed first above, has index 2.
    auto* shortNote = scene.mainGroup().getNote (0);
    auto* shortNote2 = scene.mainGroup().getNote (1);
    auto* longNote = scene.mainGroup().getNote (2);
    scene.state().selectNote (longNote);
    scene.state().selectNote (shortNote2);
    scene.state().selectNote (shortNote);
    // All three onsets are 0, so the duration decides and the long note goes last. The two short
    // notes tie and stay in the order they were selected, short2 first, which differs from their
    // order in the group.
    EXPECT_EQ (scene.state().getSelectedNotesSorted(), (std::vector<Note*> { shortNote2, shortNote, longNote }));

    scene.state().clearNotes (false);
    scene.state().selectNote (longNote);
    // Passing true starts the drag with the note collapsed to zero length; the result 1 matches
    // the one selected note.
    EXPECT_EQ (scene.state().NoteSelectable::beginDrag (true), 1);
    EXPECT_EQ (longNote->duration, 0);
    // The snapshot shows the note as the drag has it now, not the quarter it had before.
    EXPECT_EQ (scene.state().getNoteSnapshot().front().duration, 0);
    scene.state().finishEdits();
}

TEST (GroupSelection, RangeSelectionTakesInstrumentalMainReferencesOnly)
{
    EditingScene scene;
    auto& project = scene.project();
    auto& group = project_test::addLibraryGroup (project, "g", quarter);
    auto second = std::make_unique<Track> (&project);
    second->mainRef.isInstrumental = true;
    project.addTrack (std::move (second), -1, false);
    // The move above left the unique_ptr empty and the project owning the track, so it has to be
    // fetched from there.
    auto* audioTrack = project.getTrack (1);
    scene.track().addGroupReference (project_test::placeAt (group, 0), 0, false);
    audioTrack->addGroupReference (project_test::placeAt (group, 4 * quarter), 0, false);
    // Gives the singing track's main reference a span of 8 quarters, across the whole range.
    // Without it, its absence from the selection could be put down to being empty.
    scene.track().mainGroup.addNote (project_test::makeNote (0, 8 * quarter), -1, false);

    ArrangementSelectionState arrangement;
    arrangement.selectGroup (scene.track().getGroupReference (1));
    arrangement.selectGroupsBetween (audioTrack->getGroupReference (1));
    // The singing track's main reference is never taken; the audio track's is (it has no audio,
    // so it spans nothing and stays out here too).
    EXPECT_FALSE (arrangement.isGroupSelected (&scene.track().mainRef));
    EXPECT_TRUE (arrangement.isGroupSelected (audioTrack->getGroupReference (1)));
    // The two are the starting reference at 0 and the target at 4 quarters on the other track.
    EXPECT_EQ (arrangement.getNumSelectedGroups(), 2);
}

TEST (GroupSelection, UnselectCanLeaveTheEditOpenAndClearFinishesIt)
{
    EditingScene scene;
    auto& group = project_test::addLibraryGroup (scene.project(), "g", quarter);
    scene.track().addGroupReference (project_test::placeAt (group, 0), 0, false);
    auto* reference = scene.track().getGroupReference (1);

    test_document::Holder<ArrangementSelectionState> holder;
    auto& arrangement = holder.child;
    // Records just the leaveEditOpen flag, as the group and the direction of the change are not
    // under test.
    test_document::EventLog<NoteGroupReferenceSelectable::EventGroupSelection, bool> log ([] (const auto& e) { return e.leaveEditOpen; });
    arrangement.selectGroup (reference);
    arrangement.NoteGroupReferenceSelectable::beginDrag();
    EXPECT_TRUE (arrangement.hasUnfinishedEdits());
    // Passing true takes the group out of the selection but leaves its drag open, so nothing is
    // committed and the result is false.
    EXPECT_FALSE (arrangement.unselectGroup (reference, true));
    EXPECT_EQ (log.records, (std::vector<bool> { false, true }));
    // The snapshot exists while the reference is being edited, so a non-null one proves that the
    // edit survived the unselect.
    EXPECT_NE (reference->getEditSnapshot(), nullptr);

    // The open edit must be reachable again before clearAll can finish it, hence the second
    // select.
    arrangement.selectGroup (reference);
    EXPECT_TRUE (arrangement.clearAll (true));
    EXPECT_EQ (reference->getEditSnapshot(), nullptr);
    EXPECT_FALSE (arrangement.hasUnfinishedEdits());
}

TEST (SelectionStatus, TextsCountTheSelectionAndRepeatNothing)
{
    EditingScene scene (tenNotes());
    juce::StringArray posted;
    // The sink runs from the message loop, not inside the select calls, so the texts are waited
    // for below.
    scene.state().statusSink = [&] (const juce::String& text) { posted.add (text); };
    auto& group = project_test::addLibraryGroup (scene.project(), "g", quarter);
    scene.track().addGroupReference (project_test::placeAt (group, 0), 0, false);
    scene.track().addGroupReference (project_test::placeAt (group, 4 * quarter), 0, false);

    scene.selectNotes ({ 0, 1, 2 });
    scene.state().selectGroup (scene.track().getGroupReference (1));
    scene.state().selectGroup (scene.track().getGroupReference (2));
    // Five selection changes were made before the loop ran, and they must arrive as a single text
    // with the final counts.
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return posted.size() == 1; }));
    EXPECT_EQ (posted[0], "Current selection: 3 notes, 2 groups");

    scene.state().clearAll (true);
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return posted.size() == 2; }));
    EXPECT_EQ (posted[1], "Selection cleared.");
    scene.state().clearAll (true);
    // The condition is never met, so the loop runs to its limit of 50 and gives an unwanted text
    // time to arrive. Its result is ignored, being a timeout by design.
    ql::testing::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (posted.size(), 2);

    ArrangementSelectionState arrangement;
    arrangement.selectGroup (scene.track().getGroupReference (1));
    arrangement.selectGroup (scene.track().getGroupReference (2));
    // A kind with a count of zero is left out of the text: no "0 notes" here.
    EXPECT_EQ (arrangement.makeStatusText(), "Current selection: 2 groups");
}

TEST (PointSelection, SelectsExistingPointsOnceAndNeverMissingCurves)
{
    EditingScene scene (tenNotes());
    const ParameterType loudness { ParameterType::loudness, {} };
    auto* curve = scene.mainGroup().getParameter (loudness);
    curve->addPoint (100, 1.0f, false);
    curve->addPoint (200, 2.0f, false);
    test_document::EventLog<TrackInnerSelectionState::EventParameterSelection> log;

    // The doubled 100 counts once and 150 is dropped because the curve has no point there, leaving
    // one selected point and one event.
    scene.state().selectPoints (loudness, { 100, 100, 150 });
    EXPECT_EQ (log.records.size(), 1u);
    EXPECT_EQ (scene.state().getNumSelectedPoints(), 1);

    // Counted beforehand because asking for a type without a curve must not add an empty entry to
    // the list either.
    const auto entries = scene.state().getPointSelections().size();
    scene.state().selectPoints ({ ParameterType::vocalMode, "growl" }, { 100 });
    EXPECT_EQ (log.records.size(), 1u);
    EXPECT_EQ (scene.state().getPointSelections().size(), entries);
}

TEST (PointSelection, DragMovesSelectedPointsAndReselectsThemWhereTheyLanded)
{
    EditingScene scene (tenNotes());
    const ParameterType loudness { ParameterType::loudness, {} };
    auto* curve = scene.mainGroup().getParameter (loudness);
    for (const auto t : { 100, 200, 300 })
        curve->addPoint (t, 1.0f, false);
    scene.state().selectPoints (loudness, { 100, 200 });
    // The selection now holds the time 200 with no point behind it; the drag has to cope with
    // that.
    curve->removePoint (200, false); // as an undo would, after the selection

    test_document::EventLog<TrackInnerSelectionState::EventParameterSelection> log;
    scene.document.undoManager.beginNewTransaction();
    scene.state().beginDrag();
    scene.state().moveDrag (1000, 0, nullptr); // only points: they move by the delta given
    scene.state().finishEdits();
    // Selecting the moved points at their new times is not announced as a selection change.
    EXPECT_TRUE (log.records.empty());
    EXPECT_EQ (scene.state().getPointSelections().size(), scene.mainGroup().getAllAutomations().size());
    // The point at 100 lands on 1100. The stale 200 must not turn into 1200, and the entries of
    // the other curves stay empty.
    for (const auto& entry : scene.state().getPointSelections())
        EXPECT_EQ (entry.times, entry.type == loudness ? std::set<int64_t> { 1100 } : std::set<int64_t> {});
    EXPECT_EQ (curve->getPoints().count (1100), 1u);
    // This point was not selected, so it stays where it was.
    EXPECT_EQ (curve->getPoints().count (300), 1u);
}

TEST (PointSelection, PointsFollowTheClampedNoteDisplacement)
{
    EditingScene scene ({ { 100000, quarter }, { 2 * quarter, quarter } });
    const ParameterType loudness { ParameterType::loudness, {} };
    auto* curve = scene.mainGroup().getParameter (loudness);
    curve->addPoint (quarter, 1.0f, false);
    scene.selectNotes ({ 0, 1 });
    scene.state().selectPoints (loudness, { quarter });

    scene.state().beginDrag();
    scene.state().moveDrag (-300000, 0, nullptr);
    // The first note can go back by 100000 at most before it reaches 0, so the 300000 asked for is
    // cut to 100000 for the whole selection and the spacing is kept.
    EXPECT_EQ (scene.note (0)->onset, 0);
    EXPECT_EQ (scene.note (1)->onset, 2 * quarter - 100000);
    scene.state().finishEdits();
    // The point moves by the same 100000 as the notes, not by 300000, which would shift it against
    // them.
    EXPECT_EQ (curve->getPoints().count (quarter - 100000), 1u);
}

TEST (PointSelection, UnselectFinishesAnOpenPointEdit)
{
    EditingScene scene;
    const ParameterType loudness { ParameterType::loudness, {} };
    auto* curve = scene.mainGroup().getParameter (loudness);
    curve->addPoint (100, 1.0f, false);
    scene.state().selectPoints (loudness, { 100 });
    scene.state().beginParameterEdits();
    curve->updatePendingEdit (50, 0.0f);
    // The pending edit is still outside the undo history here; it enters this transaction when it
    // is finished.
    scene.document.undoManager.beginNewTransaction();
    // No point exists at 150 and nothing is unselected, yet the call closes the open edit and
    // returns true for it.
    EXPECT_TRUE (scene.state().unselectPoints (loudness, { 150 }));
    EXPECT_FALSE (curve->isEditing());
    EXPECT_TRUE (scene.document.undoManager.canUndo());
}

TEST (SelectionState, ClearAllNeedsTheCurrentReference)
{
    EditingScene scene (tenNotes());
    scene.selectNotes ({ 0 });
    scene.state().setCurrentReference (nullptr);
    // Without a current reference the call fails as a whole and the selected note stays selected.
    EXPECT_FALSE (scene.state().clearAll (true));
    EXPECT_EQ (scene.state().getNumSelectedNotes(), 1);
}

TEST (SelectionState, SimplifyWithSinglePointsChangesNothing)
{
    EditingScene scene;
    const ParameterType loudness { ParameterType::loudness, {} };
    scene.mainGroup().getParameter (loudness)->addPoint (100, 1.0f, false);
    scene.state().selectPoints (loudness, { 100 });
    const auto before = scene.saved();
    // A lone point has no neighbours to be simplified against. The call still succeeds, and the
    // saved document must be identical.
    EXPECT_TRUE (scene.state().simplifySelectedParameters());
    EXPECT_EQ (scene.saved(), before);
}

TEST (SelectionState, DeleteSelectionRemovesNotesReferencesPointsAndInstrumentalTracks)
{
    EditingScene scene (tenNotes());
    auto& group = project_test::addLibraryGroup (scene.project(), "g", quarter);
    scene.track().addGroupReference (project_test::placeAt (group, 0), 0, false);
    auto audio = std::make_unique<Track> (&scene.project());
    audio->mainRef.isInstrumental = true;
    scene.project().addTrack (std::move (audio), -1, false);
    const ParameterType loudness { ParameterType::loudness, {} };
    scene.mainGroup().getParameter (loudness)->addPoint (100, 1.0f, false);

    scene.selectNotes ({ 3 });
    scene.state().selectGroup (scene.track().getGroupReference (1));
    // Selecting an instrumental track's main reference stands for the track itself: deleting it
    // takes the track count from 2 to 1.
    scene.state().selectGroup (&scene.project().getTrack (1)->mainRef);
    scene.state().selectPoints (loudness, { 100 });
    const auto before = scene.saved();
    scene.document.undoManager.beginNewTransaction();
    scene.state().deleteSelection();

    EXPECT_EQ (scene.mainGroup().getNumNotes(), 9);
    EXPECT_EQ (scene.track().getNumGroupReferences(), 0);
    EXPECT_EQ (scene.project().getNumTracks(), 1);
    EXPECT_TRUE (scene.mainGroup().getParameter (loudness)->getPoints().empty());
    // The deleted objects must also have left the selection, or it would go on pointing at them.
    EXPECT_FALSE (scene.state().hasSelectedContent());
    // A single undo has to bring back the note, the reference, the track and the point together.
    scene.document.undoManager.undo();
    EXPECT_EQ (scene.saved(), before);
}

TEST (NoteSelectionSummary, CountsKindsAndTheMostCommonLanguage)
{
    EditingScene scene ({ { 0, quarter }, { quarter, quarter }, { 2 * quarter, quarter } });
    scene.track().mainRef.database.language = "japanese";
    scene.note (0)->attributes.languageOverride = "english";
    scene.note (1)->attributes.languageOverride = "english";
    scene.note (2)->musicalType = Note::rap;
    scene.note (2)->setInstantMode (false);
    scene.selectNotes ({ 0, 1, 2 });

    const NoteSelectionSummary summary (scene.state());
    // English wins by two notes to one: note 2 has no override and falls back to the Japanese of
    // the reference.
    EXPECT_EQ (summary.language, "english");
    EXPECT_TRUE (summary.hasMixedLanguages);
    EXPECT_TRUE (summary.hasRapNotes && summary.hasSingingNotes);
    EXPECT_TRUE (summary.hasInstantModeOn && summary.hasInstantModeOff);

    // The reference's own override takes precedence over its database language, so notes without
    // an override now count as Mandarin.
    scene.track().mainRef.database.languageOverride = "mandarin";
    scene.note (0)->attributes.languageOverride = {};
    scene.note (1)->attributes.languageOverride = {};
    scene.state().unselectNote (scene.note (2), false);
    // A summary holds what it found when it was built, so a new one is needed after each change.
    const NoteSelectionSummary overridden (scene.state());
    EXPECT_EQ (overridden.language, "mandarin");
    EXPECT_FALSE (overridden.hasMixedLanguages);
    EXPECT_TRUE (overridden.hasInstantModeOn && ! overridden.hasInstantModeOff);

    scene.state().setCurrentReference (nullptr);
    // Notes 0 and 1 are still selected, but without a current reference the summary stays empty.
    const NoteSelectionSummary detached (scene.state());
    EXPECT_TRUE (detached.language.isEmpty());
    EXPECT_FALSE (detached.hasSingingNotes || detached.hasMixedLanguages);
}
