/*
 * Runs each editing operation on a fresh, richly filled document and requires it to be exactly one
 * undo step. UndoScene supplies content for the operations to change, and the table pairs a name
 * with a function that selects its own targets and performs the edit. The test saves the document
 * before and after, undoes, and redoes, comparing the saved forms at each stage. Set-up must
 * therefore stay out of the undo history, and an operation that opens a drag must also finish it.
 */
#include "editing/ArrangementSelectionState.h"
#include "editing/SelectedNoteEdits.h"
#include "editing/SmartQuantization.h"
#include "editing/tests/EditingScene.h"
#include "editing/viewmodels/CoordinateState.h"

#include <gtest/gtest.h>

using editing_test::EditingScene;
using editing_test::quarter;

namespace
{
// Every kind of content an operation may touch: main-group notes with lyrics, phonemes,
// detune, attributes and takes, pitch-deviation points, a library group placed twice and one
// placed once, and a second track.
struct UndoScene : EditingScene
{
    // The timing is deliberately uneven: the second note starts 1000 blicks after the first ends,
    // and the fourth starts 5000 before the third ends. That gives snapping, quantizing and
    // closing of silences something to change.
    UndoScene()
        : EditingScene ({ { 0, quarter, "la" }, { quarter + 1000, quarter / 3, "-" }, { 2 * quarter, quarter, "lu" }, { 3 * quarter - 5000, quarter, "li" } })
    {
        // Gives the notes values that the reset operations can remove. An operation that finds
        // nothing to change would fail the test.
        for (int i = 0; i < mainGroup().getNumNotes(); ++i)
        {
            auto* n = note (i);
            n->phonemes = "l a";
            // Notes get 0, 10, 20 and 30, so resetting the detune changes three of them.
            n->detune = 10 * i;
            n->attributes.dF0Left = 0.2f;
            n->attributes.tNoteOffset = 0.01f;
            n->systemAttributes.dF0Vbr = 0.3f;
            // Gives cropping and stepping between takes something to work on.
            n->pitchTakes.addTake (RetakeList::Take (1), false);
        }
        auto* deviation = mainGroup().getParameter ({ ParameterType::pitchDelta, {} });
        // Places 20 points, one per quarter of a quarter from 0 up to but not including 5
        // quarters. The cases below select points by exact time, such as 2 * quarter, and rely on
        // one being there.
        for (int64_t t = 0; t < 5 * quarter; t += quarter / 4)
            deviation->addPoint (t, 20.0f, false);
        track().mainRef.systemPitchDelta.addPoint (quarter, 30.0f, false);

        shared = &project_test::addLibraryGroup (project(), "shared", 0);
        // Three notes back to back: placed at 8 quarters, the group's second note runs from 9 to
        // 10, and the split at 9 quarters + 10 falls inside it.
        for (int i = 0; i < 3; ++i)
            shared->addNote (project_test::makeNote (i * quarter, quarter, "a"), -1, false);
        single = &project_test::addLibraryGroup (project(), "single", 0);
        for (int i = 0; i < 3; ++i)
            single->addNote (project_test::makeNote (i * quarter, quarter, "o"), -1, false);
        track().addGroupReference (project_test::placeAt (*shared, 8 * quarter), 0, false);
        track().addGroupReference (project_test::placeAt (*shared, 16 * quarter), 0, false);
        track().addGroupReference (project_test::placeAt (*single, 24 * quarter + 1000), 0, false); // off the grid
        // The target for moving a group to another track.
        project().addTrack (std::make_unique<Track> (&project()), -1, false);
    }

    void selectAllNotes()
    {
        for (int i = 0; i < mainGroup().getNumNotes(); ++i)
            state().selectNote (note (i));
    }

    // Numbers follow the order of placement: 1 and 2 are the two placements of the shared group, 3
    // is the single one.
    NoteGroupReference& reference (int number) { return *track().getGroupReference (number); }

    NoteGroup* shared = nullptr;
    NoteGroup* single = nullptr;
};

// One grid for the cases that snap or resize, so that they agree on it.
CoordinateState quarterGrid()
{
    CoordinateState coordinates (CoordinateState::linkEverything);
    coordinates.setSnapping (4);
    return coordinates;
}
} // namespace

TEST (Undo, EveryOperationIsOneStepThatRestoresTheDocument)
{
    struct Case
    {
        const char* name;
        std::function<void (UndoScene&)> operation;
    };
    const Case cases[] = {
        { "transpose notes", [] (UndoScene& s) { s.selectAllNotes(); s.state().transposeSelectedNotes (5, 0.0, 127.0); } },
        { "reset phonemes", [] (UndoScene& s) { s.selectAllNotes(); s.state().resetPhonemes(); } },
        { "reset pitch attributes", [] (UndoScene& s) { s.selectAllNotes(); s.state().resetPitchAttributes(); } },
        { "reset timing", [] (UndoScene& s) { s.selectAllNotes(); s.state().resetTimingAndPhonemes(); } },
        { "reset detune", [] (UndoScene& s) { s.selectAllNotes(); s.state().resetDetune(); } },
        { "split note", [] (UndoScene& s) { s.selectAllNotes(); s.state().splitNoteAt (s.note (0), quarter / 2); } },
        { "delete notes", [] (UndoScene& s) { s.state().selectNote (s.note (1)); s.state().deleteSelectedNotes(); } },
        { "snap notes", [] (UndoScene& s) { s.selectAllNotes(); s.state().snapSelectedNotesToGrid (quarterGrid()); } },
        { "drag notes", [] (UndoScene& s) {
             s.selectAllNotes();
             // The drag stays open until finishEdits, so the three calls belong together in a
             // case.
             s.state().beginDrag();
             s.state().moveDrag (quarter / 3, 2, nullptr);
             s.state().finishEdits();
         } },
        { "resize notes", [] (UndoScene& s) {
             s.state().selectNote (s.note (0));
             s.state().beginDrag();
             // Kept in a variable because the grid is needed twice: to turn a quarter of a quarter
             // into pixels, which resizeDrag takes, and to snap the result.
             const auto grid = quarterGrid();
             s.state().resizeDrag (false, (int32_t) ((double) quarter / 4 * grid.getTimePxPerUnit()), grid);
             s.state().finishEdits();
         } },
        { "detune notes", [] (UndoScene& s) {
             s.selectAllNotes();
             s.state().beginDrag();
             s.state().detuneDrag (90);
             s.state().finishEdits();
         } },
        { "transpose groups", [] (UndoScene& s) { s.state().selectGroup (&s.reference (1)); s.state().transposeSelectedGroups (3, 0.0, 127.0); } },
        { "snap groups", [] (UndoScene& s) { s.state().selectGroup (&s.reference (3)); s.state().snapSelectedGroupsToGrid (quarterGrid()); } },
        { "drag groups", [] (UndoScene& s) {
             // A separate state with its own selection: clearing the scene's state later does not
             // reach it, so the drag has to be finished here.
             ArrangementSelectionState arrangement;
             arrangement.selectGroup (&s.reference (2));
             arrangement.NoteGroupReferenceSelectable::beginDrag();
             // Takes the second placement from 16 to 13 quarters, still clear of the first, which
             // ends at 11.
             arrangement.moveDrag (-3 * quarter, 1, nullptr);
             arrangement.NoteGroupReferenceSelectable::finishEdits();
         } },
        { "move groups to a track", [] (UndoScene& s) { s.state().selectGroup (&s.reference (3)); s.state().moveSelectedGroupsToTrack (*s.project().getTrack (1)); } },
        { "disband groups", [] (UndoScene& s) { s.state().selectGroup (&s.reference (3)); s.state().disbandSelectedGroups(); } },
        { "delete groups", [] (UndoScene& s) { s.state().selectGroup (&s.reference (1)); s.state().deleteSelectedGroups(); } },
        { "split a shared group", [] (UndoScene& s) { NoteGroupReferenceSelectable::splitGroupAt (s.reference (1), 9 * quarter + 10); } },
        { "split a single group", [] (UndoScene& s) { NoteGroupReferenceSelectable::splitGroupAt (s.reference (3), 25 * quarter + 2000); } },
        { "crop takes", [] (UndoScene& s) { s.selectAllNotes(); s.state().cropSelectedTakes (true, false); } },
        { "adjacent take", [] (UndoScene& s) { s.selectAllNotes(); s.state().selectAdjacentTake (true, true); } },
        { "generate a take", [] (UndoScene& s) { s.selectAllNotes(); s.state().generateTake (false); } },
        { "smart quantization", [] (UndoScene& s) { s.selectAllNotes(); EXPECT_TRUE (SmartQuantization::smartQuantizeSelectedNotes (s.state(), 0.0f)); } },
        { "remove short silences", [] (UndoScene& s) { s.selectAllNotes(); SelectedNoteEdits::removeShortSilences (s.state(), quarter); } },
        { "merge notes", [] (UndoScene& s) {
             s.state().selectNote (s.note (0));
             s.state().selectNote (s.note (1));
             SelectedNoteEdits::mergeSelectedNotes (s.state(), *s.note (0));
         } },
        { "anchor points", [] (UndoScene& s) { s.selectAllNotes(); SelectedNoteEdits::createAnchorPoints (s.state(), { ParameterType::loudness, {} }); } },
        { "reset pitch", [] (UndoScene& s) { s.state().selectNote (s.note (2)); SelectedNoteEdits::resetSelectedNotesPitch (s.state()); } },
        { "reset instant-mode pitch", [] (UndoScene& s) { s.state().selectNote (s.note (0)); SelectedNoteEdits::resetSelectedNotesInstantModePitch (s.state()); } },
        { "insert lyrics", [] (UndoScene& s) { s.state().selectNote (s.note (0)); s.state().insertLyrics ("do re mi", false, false); } },
        { "merge into group", [] (UndoScene& s) {
             s.state().selectNote (s.note (2));
             s.state().selectNote (s.note (3));
             // Adds a pitch point at the onset of the third note, so that notes and points go into
             // the group in one step.
             s.state().selectPoints ({ ParameterType::pitchDelta, {} }, { 2 * quarter });
             s.state().mergeIntoGroup();
         } },
        { "delete selection", [] (UndoScene& s) {
             // Mixes a note, a group reference and a point, whose removals must share one undo
             // step.
             s.state().selectNote (s.note (2));
             s.state().selectGroup (&s.reference (2));
             s.state().selectPoints ({ ParameterType::pitchDelta, {} }, { quarter / 4 });
             s.state().deleteSelection();
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new scene per case gives each operation an empty undo history and an unchanged
        // document.
        UndoScene scene;
        const auto before = scene.saved();
        // Groups what the operation does into one transaction; an operation that began another
        // would leave a second step to undo.
        scene.document.undoManager.beginNewTransaction();
        c.operation (scene);
        // Taken before the selection is cleared, so that it shows what the operation itself left
        // behind.
        const auto after = scene.saved();
        EXPECT_NE (after, before) << "the operation changed nothing";
        // Accepts the action in the current transaction or in an earlier one, as an operation may
        // begin a new transaction after its edit.
        EXPECT_EQ (scene.document.undoManager.getNumActionsInCurrentTransaction() > 0 || scene.document.undoManager.canUndo(), true);
        // Empties the selection before undo and redo remove or replace objects it may point to.
        scene.state().clearAll (true);
        ASSERT_TRUE (scene.document.undoManager.undo());
        // Compares the whole saved document, so a side effect on content the operation was not
        // aimed at is caught too.
        EXPECT_EQ (scene.saved(), before);
        EXPECT_FALSE (scene.document.undoManager.canUndo()) << "more than one undo step";
        ASSERT_TRUE (scene.document.undoManager.redo());
        // Redo must give back the same document, not just a similar one: anything created anew
        // with different saved values would show here.
        EXPECT_EQ (scene.saved(), after);
    }
}
