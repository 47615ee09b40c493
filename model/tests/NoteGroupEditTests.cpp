/*
 * Exercises the life of a note edit: it is begun at an index, the note's fields are written
 * directly, and the finish returns the index where the note lands. Until the finish, the group's
 * own lookups still answer with the values from before. The finish brings the order up to date and
 * sends the events which the logs here collect, and with true as its last argument it makes a real
 * change undoable. The logs are created once the setup notes are in, so their records hold what
 * the edits send.
 */
#include "model/NoteGroupActions.h"
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

using namespace note_group_test;
using test_document::EventLog;
using Times = std::vector<std::pair<int64_t, int64_t>>;

namespace
{
using FinalizeLog = EventLog<NoteGroup::EventNoteAttributeFinalize, std::pair<int, NoteAttributeChanges>>;

// Keeps the note index and the change flags of each event as one pair, so a record can be compared
// whole. The cast makes the index match the int of the record type.
FinalizeLog makeFinalizeLog()
{
    return FinalizeLog ([] (const auto& e) { return std::make_pair ((int) e.noteIndex, e.changes); });
}
} // namespace

TEST (NoteGroupEdits, AnUnchangedEditLeavesNoUndoStep)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (200, 100), -1, false);
    auto finalized = makeFinalizeLog();
    auto indexChanges = makeIndexLog();

    group.beginNoteEdit (1);
    EXPECT_EQ (group.getOpenEditCount(), 1);
    // Nothing was written between begin and finish, so the note stays at 1. The finalize event is
    // sent all the same, with no change flag set; listeners can count on one for this finish too.
    EXPECT_EQ (group.finishNoteEdit (1, -1, true), 1);
    EXPECT_EQ (group.getOpenEditCount(), 0);
    EXPECT_TRUE (indexChanges.records.empty());
    ASSERT_EQ (finalized.records.size(), 1u);
    EXPECT_EQ (finalized.records[0], std::make_pair (1, NoteAttributeChanges {}));
    // Holds for the setup as well: adding notes with false as the last argument has left no undo
    // step.
    EXPECT_FALSE (document.undoManager.canUndo());
}

// An edit that leaves the order as it was moves nothing, even among notes that compare equal.
TEST (NoteGroupEdits, AnEqualNoteKeepsItsPlaceAmongItsTwins)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100, "a"), -1, false);
    group.addNote (makeNote (0, 100, "b"), -1, false);
    auto indexChanges = makeIndexLog();

    group.beginNoteEdit (0);
    EXPECT_EQ (group.finishNoteEdit (0, -1, true), 0);
    EXPECT_FALSE (document.undoManager.canUndo());

    group.beginNoteEdit (0);
    group.getNote (0)->lyrics = "edited";
    EXPECT_EQ (group.finishNoteEdit (0, -1, true), 0);
    EXPECT_TRUE (indexChanges.records.empty());
    EXPECT_EQ (group.getNote (1)->lyrics, "b");

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (group.getNote (0)->lyrics, "a");
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (group.getNote (0)->lyrics, "edited");
    // The two notes share time and pitch, so the lookup has to tell them apart by identity: note 1
    // must be found at 1, not at its twin's 0.
    EXPECT_EQ (group.getChildIndex (group.getNote (1)), 1);
}

TEST (NoteGroupEdits, ADragPastANeighbourResortsReportsAndUndoes)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100, "a"), -1, false);
    group.addNote (makeNote (100, 100, "b"), -1, false);
    group.addNote (makeNote (1000, 100, "c"), -1, false);
    auto overlaps = makeOverlapLog();
    auto indexChanges = makeIndexLog();

    group.beginNoteEdit (0);
    auto* note = group.getNote (0);
    note->onset = 300; // stored at once, seen by the group only at the finish
    EXPECT_EQ (note->getOnset(), 0);
    EXPECT_EQ (group.readNote (0)->onset, 0);
    note->sendRepositionEvent();
    // An onset of 300 falls between the notes at 100 and 1000, so the note passes one neighbour
    // and lands at 1.
    EXPECT_EQ (group.finishNoteEdit (0, -1, true), 1);

    EXPECT_EQ (timesOf (group), (Times { { 100, 100 }, { 300, 100 }, { 1000, 100 } }));
    EXPECT_EQ (group.readNote (1)->lyrics, "a");
    EXPECT_EQ (indexChanges.records, (std::vector<std::pair<int, int>> { { 0, 1 } }));
    // The old neighbourhood [0, 100) and the new one [300, 400) are apart: two reports.
    EXPECT_EQ (overlaps.records, (std::vector<Overlap> { { 0, 0, 0, 100 }, { 1, 1, 300, 400 } }));

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (timesOf (group), (Times { { 0, 100 }, { 100, 100 }, { 1000, 100 } }));
    EXPECT_EQ (group.getNote (0)->lyrics, "a");
    // Undo reports its move like an edit does, with the indices swapped: from 1 back to 0.
    EXPECT_EQ (indexChanges.records.back(), std::make_pair (1, 0));

    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (group.getNote (1)->lyrics, "a");
}

TEST (NoteGroupEdits, OverlappingNeighbourhoodsAreReportedOnce)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (100, 100), -1, false);
    auto overlaps = makeOverlapLog();

    group.beginNoteEdit (1);
    group.getNote (1)->onset = 50;
    group.finishNoteEdit (1, -1, false);
    // The note covered [100, 200) and now covers [50, 150), where it overlaps note 0 at [0, 100).
    // The old and new neighbourhoods meet, so a single report spans both: notes 0 to 1, from 0 to
    // 200.
    EXPECT_EQ (overlaps.records, (std::vector<Overlap> { { 0, 1, 0, 200 } }));
}

TEST (NoteGroupEdits, LyricAndAttributeChangesAreFinalisedWithoutOverlaps)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    auto overlaps = makeOverlapLog();
    auto finalized = makeFinalizeLog();

    group.beginNoteEdit (0);
    group.getNote (0)->lyrics = "la";
    group.getNote (0)->sendLyricsEditEvent();
    group.finishNoteEdit (0, -1, true);

    group.beginNoteEdit (0);
    group.getNote (0)->attributes.tF0Left = 0.1f;
    group.getNote (0)->sendAttributeEditEvent();
    group.finishNoteEdit (0, -1, true);

    EXPECT_TRUE (overlaps.records.empty());
    ASSERT_EQ (finalized.records.size(), 2u);
    // A lyric edit sets no flag in the changes; the finalize event alone tells of it.
    EXPECT_FALSE (finalized.records[0].second.any());
    EXPECT_TRUE (finalized.records[1].second.pitchParamsChanged);

    ASSERT_TRUE (document.undoManager.undo()); // both edits in one transaction
    EXPECT_EQ (group.getNote (0)->lyrics, "");
    // An attribute that is not set holds NaN, which never equals itself, so an equality check
    // could not pass here.
    EXPECT_TRUE (std::isnan (group.getNote (0)->attributes.tF0Left));
}

TEST (NoteGroupEdits, PendingRangeCoversEveryNoteBegunTogether)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (1000, 100), -1, false);
    group.addNote (makeNote (5000, 100), -1, false);
    auto overlaps = makeOverlapLog();

    group.beginNoteEdit (0);
    group.beginNoteEdit (1);
    group.getNote (0)->onset = 2000;
    group.getNote (1)->onset = 3000;
    group.finishNoteEdit (1, -1, true); // landing at index 1 (note 0 is still seen at 0)
    group.finishNoteEdit (0, -1, true);
    EXPECT_EQ (group.getOpenEditCount(), 0);

    // Each finish makes two reports, one for where the notes were and one for where the note went.
    // The first range runs from 0 to 1100 because both notes were begun before either was
    // finished: [0, 100) and [1000, 1100) are pending together.
    ASSERT_EQ (overlaps.records.size(), 4u);
    EXPECT_EQ (overlaps.records[0].start, 0);
    EXPECT_EQ (overlaps.records[0].end, 1100);
    EXPECT_EQ (overlaps.records[1], (Overlap { 1, 1, 3000, 3100 }));
    EXPECT_EQ (overlaps.records[2].end, 1100);
    EXPECT_EQ (timesOf (group), (Times { { 2000, 100 }, { 3000, 100 }, { 5000, 100 } }));

    // No new transaction was begun between the two finishes, so one undo takes back both moves.
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (timesOf (group), (Times { { 0, 100 }, { 1000, 100 }, { 5000, 100 } }));
}

TEST (NoteGroupEdits, EqualNotesReturnToTheirExactIndices)
{
    GroupDocument document ("g");
    auto& group = document.child;
    for (const auto* lyric : { "a", "b", "c" })
        group.addNote (makeNote (0, 100, lyric), (int) group.getNumNotes(), false);

    group.beginNoteEdit (0);
    group.getNote (0)->pitch = 62;
    group.getNote (0)->duration = 150;
    group.finishNoteEdit (0, -1, true); // lands after its former equals: index 2
    EXPECT_EQ (group.getNote (2)->lyrics, "a");

    // With its old pitch and duration back, the note equals b and c again, so sorting alone could
    // not tell index 0 from 2. Undo has to restore the exact index.
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (group.getNote (0)->lyrics, "a");
    EXPECT_EQ (group.getNote (0)->pitch, 60);
    EXPECT_EQ (group.readNote (1)->lyrics, "b");
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (group.getNote (2)->lyrics, "a");
    EXPECT_EQ (group.getNote (2)->pitch, 62);
    EXPECT_EQ (group.readNote (2)->pitch, 62);
    for (int i = 0; i < group.getNumNotes(); ++i)
        EXPECT_EQ (group.getChildIndex (group.getNote (i)), i);
}

TEST (NoteGroupEdits, UndoRefusesANoteThatIsBeingEdited)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.beginNoteEdit (0);
    group.getNote (0)->pitch = 70;
    group.finishNoteEdit (0, -1, true);

    group.beginNoteEdit (0);
    const auto state = std::make_shared<const Note> (*group.getNote (0));
    // The action is built by hand and called directly, past the undo manager, to see its own
    // answer while the edit on note 0 is open. Before and after are the same snapshot, as the
    // values don't matter to a refusal.
    NoteGroup::ActionEditingFinalize action (group, 0, 0, state, state);
    EXPECT_FALSE (action.undo());
    group.finishNoteEdit (0, -1, false);
}

TEST (NoteGroupEdits, ANoteMovedWithinItsGapIsFoundAtItsNewTime)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (200, 100, "moved"), -1, false);
    group.addNote (makeNote (500, 100), -1, false);

    group.beginNoteEdit (1);
    group.getNote (1)->onset = 250;
    EXPECT_EQ (group.findNotesAt (220), (std::vector<int> { 1 })); // still seen where it was
    // At 250 the note still lies between those at 0 and 500, so its index stays 1 and only its
    // times change. The lookups below prove that these are refreshed even without a reorder: 220
    // is only in the old [200, 300), 320 only in the new [250, 350).
    EXPECT_EQ (group.finishNoteEdit (1, -1, true), 1);

    EXPECT_TRUE (group.findNotesAt (220).empty());
    EXPECT_EQ (group.findNotesAt (320), (std::vector<int> { 1 }));
    EXPECT_EQ (group.readNote (1)->onset, 250);
    // The padding of 1000 is cut to half the gap on each side: 175 is midway between the previous
    // end at 100 and 250, and 425 midway between 350 and the next onset at 500.
    EXPECT_EQ (group.getPaddedNoteSpan (1, 1000), (std::pair<int64_t, int64_t> { 175, 425 }));

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (group.findNotesAt (220), (std::vector<int> { 1 }));
    EXPECT_EQ (group.readNote (1)->onset, 200);
}
