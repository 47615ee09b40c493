/*
 * Checks that a note group keeps its notes sorted by onset and then duration, finds them by time,
 * reports edits through events and takes them back through undo. Most groups are filled by addNote
 * with index -1, which asks for the sorted place, and with the last argument false, which keeps
 * setup out of the undo history. Tests that watch events or undo hold the group in a GroupDocument
 * and make their logs after any setup, so the records hold just the edits under test. The copy
 * tests edit one side and then read the other.
 */
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

using namespace note_group_test;
using test_document::EventLog;
using Times = std::vector<std::pair<int64_t, int64_t>>;

TEST (NoteGroup, StartsWithEightCurvesAndNoNotes)
{
    const NoteGroup group ("Main");
    EXPECT_EQ (group.getNumNotes(), 0);
    EXPECT_EQ (group.getUuid().length(), 36);
    ASSERT_EQ (group.getAllAutomations().size(), 8u);
    // Index 7 is the last of the eight fixed curves. Index 8 is looked up by name among the vocal
    // modes, of which a new group has none, so it gives null just as the unknown index 9 does.
    EXPECT_EQ (group.getParameter ({ 7, {} })->getType().index, 7);
    EXPECT_EQ (group.getParameter ({ 9, {} }), nullptr);
    EXPECT_EQ (group.getParameter ({ 8, "Soft" }), nullptr);
    // On an empty group both searches give 0, not -1. The result is then no valid note index, so a
    // caller must check the number of notes before using it.
    EXPECT_EQ (group.findFirstNoteIndexAt (100, true), 0);
    EXPECT_EQ (group.findLastNoteIndexAt (100, true), 0);
    EXPECT_EQ (group.readNote (0), nullptr);
}

TEST (NoteGroup, SortedInsertionPlacesEqualNotesAfterEveryEqualOne)
{
    struct Case
    {
        Times existing;
        int expectedIndex;
    };
    // The new note is { 10, 5 }. In the fourth case it passes the three equal notes at 1 to 3 and
    // stops before { 10, 6 }, giving 4. In the fifth the onsets tie and 3 < 5 < 9 puts it at 1.
    const Case cases[] = {
        { { { 10, 5 } }, 1 },
        { { { 10, 5 }, { 10, 5 }, { 10, 5 } }, 3 },
        { { { 0, 5 }, { 10, 5 }, { 10, 5 } }, 3 },
        { { { 0, 5 }, { 10, 5 }, { 10, 5 }, { 10, 5 }, { 10, 6 } }, 4 },
        { { { 10, 3 }, { 10, 9 } }, 1 }, // same onset: by duration
        { { { 20, 1 } }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.existing.size());
        NoteGroup group ("g");
        // The existing notes go in at explicit indices, each at the end, so their order comes from
        // the table and not from the sorting under test. The table rows must therefore be sorted
        // already.
        for (const auto& [onset, duration] : c.existing)
            group.addNote (makeNote (onset, duration), (int) group.getNumNotes(), false);
        // The returned index is where the note ended up; the lyric then proves that the new note
        // sits there and not one of its equals.
        EXPECT_EQ (group.addNote (makeNote (10, 5, "new"), -1, false), c.expectedIndex);
        EXPECT_EQ (group.getNote (c.expectedIndex)->lyrics, "new");
    }

    NoteGroup group ("g");
    for (const auto onset : { 500, 100, 300, 0, 400, 200 })
        group.addNote (makeNote (onset, 50), -1, false);
    EXPECT_EQ (timesOf (group), (Times { { 0, 50 }, { 100, 50 }, { 200, 50 }, { 300, 50 }, { 400, 50 }, { 500, 50 } }));
}

// Notes of one onset and length keep the order they came in, added or read from a file.
TEST (NoteGroup, EqualNotesKeepTheOrderTheyCameIn)
{
    const std::pair<int64_t, const char*> arrivals[] = { { 100, "a" }, { 0, "x" }, { 100, "b" }, { 200, "y" }, { 100, "c" }, { 100, "d" } };
    // Both ways in must break ties alike, or a group would change its order when read back. The
    // four notes at 100 arrive as a, b, c, d and stay so between x at 0 and y at 200.
    for (const bool added : { true, false })
    {
        SCOPED_TRACE (added ? "added" : "read");
        NoteGroup group ("g");
        for (const auto& [onset, lyric] : arrivals)
            if (added)
                group.addNote (makeNote (onset, 50, lyric), -1, false);
            else
                group.insertNoteSorted (makeNote (onset, 50, lyric));

        juce::StringArray lyrics;
        for (int i = 0; i < group.getNumNotes(); ++i)
            lyrics.add (group.getNote (i)->lyrics);
        EXPECT_EQ (lyrics.joinIntoString (" "), "x a b c d y");
    }
}

TEST (NoteGroup, AddingReportsTheOverlapNeighbourhood)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (200, 100), -1, false);
    auto overlaps = makeOverlapLog();

    group.addNote (makeNote (100, 100), -1, false);
    // The new note fills 100 to 200 between two others. The note that ends at 100 counts as a
    // neighbour, so first is 0, while the note that starts at 200 does not, so last is 1.
    EXPECT_EQ (overlaps.records.back(), (Overlap { 0, 1, 100, 200 }));

    GroupDocument stacked ("s");
    for (int i = 0; i < 3; ++i)
        stacked.child.addNote (makeNote (0, 100), -1, false);
    auto stackedOverlaps = makeOverlapLog();
    stacked.child.addNote (makeNote (0, 100), -1, false);
    stacked.child.addNote (makeNote (50, 100), -1, false);
    // The fourth equal note lands at index 3 and all four share 0 to 100. The note from 50 to 150
    // then lands at index 4, and its range is widened back to 0 because it overlaps notes that
    // start there.
    EXPECT_EQ (stackedOverlaps.records, (std::vector<Overlap> { { 0, 3, 0, 100 }, { 0, 4, 0, 150 } }));

    GroupDocument inside ("h");
    inside.child.addNote (makeNote (0, 1000), -1, false);
    auto insideOverlaps = makeOverlapLog();
    inside.child.addNote (makeNote (200, 200), -1, false);
    // The range grows to the whole enclosing note, 0 to 1000. Both indices name that note although
    // the added one sits at index 1, so a listener can't take the indices as covering the added
    // note.
    EXPECT_EQ (insideOverlaps.records.back(), (Overlap { 0, 0, 0, 1000 }));
}

// An emptied group still tells which span changed; both indices are 0 then.
TEST (NoteGroup, RemovingTheOnlyNotePostsItsSpan)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    auto overlaps = makeOverlapLog();
    EventLog<NoteGroup::EventAddRemoveNote, int> changes ([] (const auto& e) { return e.kind; });

    group.removeNote (3, true); // no such note: nothing happens
    group.removeNote (0, true);
    EXPECT_EQ (changes.records, (std::vector<int> { NoteGroup::removed }));
    EXPECT_EQ (overlaps.records, (std::vector<Overlap> { { 0, 0, 0, 100 } }));
    EXPECT_EQ (group.getNumNotes(), 0);
}

TEST (NoteGroup, RemovingANoteBeforeAGapReachesToTheNoteAfterIt)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (100, 100), -1, false);
    group.addNote (makeNote (300, 100), -1, false);
    auto overlaps = makeOverlapLog();

    // This leaves 0 to 100 at index 0 and moves 300 to 400 down from index 2 to 1. The posted
    // range stays the removed note's own span, 100 to 200.
    group.removeNote (1, false);
    // The emptied range lies in the gap before the note now at index 1: that note ends the
    // notes to look at again, not the one before the gap.
    EXPECT_EQ (overlaps.records, (std::vector<Overlap> { { 0, 1, 100, 200 } }));
}

TEST (NoteGroup, IndexSearchesPreferEndsAndNeighboursAsAsked)
{
    NoteGroup group ("g");
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (100, 100), -1, false);
    group.addNote (makeNote (400, 100), -1, false);

    struct Case
    {
        int64_t blick;
        // Decides what a time inside a gap gives. With true the first search takes the note before
        // the gap and the last search the note after it; with false it is the other way round.
        bool prefer;
        int first, last;
    };
    // At 300 without preference first is 2 and last is 1. First being greater than last means that
    // no note covers the time, so a loop from first to last does not run. Times before or after
    // all notes are held to the nearest end: -50 gives 0 and 999 gives 2.
    const Case cases[] = {
        { 100, false, 0, 1 }, // end of one note and onset of the next
        { 300, false, 2, 1 }, // in the gap
        { 300, true, 1, 2 },
        { 450, false, 2, 2 },
        { 999, false, 2, 2 },
        { -50, true, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blick);
        EXPECT_EQ (group.findFirstNoteIndexAt (c.blick, c.prefer), c.first);
        EXPECT_EQ (group.findLastNoteIndexAt (c.blick, c.prefer), c.last);
    }
    // A note's end counts as part of it here, so two touching notes are both found at their common
    // border.
    EXPECT_EQ (group.findNotesAt (100), (std::vector<int> { 0, 1 }));
}

TEST (NoteGroup, PaddedSpansStopHalfwayToTheNeighbours)
{
    NoteGroup group ("g");
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (200, 100), -1, false);
    group.addNote (makeNote (400, 100), -1, false);
    group.addNote (makeNote (500, 10), -1, false);

    // The padding of 1000 is cut at the middle of each gap: (100 + 200) / 2 = 150 and (300 + 400)
    // / 2 = 350. Spans of neighbours therefore meet but do not overlap.
    EXPECT_EQ (group.getPaddedNoteSpan (1, 1000), (std::pair<int64_t, int64_t> { 150, 350 }));
    // No note lies before the first one, so the full padding applies and the start may go below
    // zero: 0 - 1000.
    EXPECT_EQ (group.getPaddedNoteSpan (0, 1000), (std::pair<int64_t, int64_t> { -1000, 150 }));
    EXPECT_EQ (group.getPaddedNoteSpan (2, 1000), (std::pair<int64_t, int64_t> { 350, 500 })); // touching successor
    // The start gets no padding because the note before it ends at 500. The end has no successor
    // and gets all of it: 510 + 20 = 530.
    EXPECT_EQ (group.getPaddedNoteSpan (3, 20), (std::pair<int64_t, int64_t> { 500, 530 }));
}

TEST (NoteGroup, VocalModesAreUniqueByName)
{
    GroupDocument document ("g");
    auto& group = document.child;
    EventLog<NoteGroup::EventAddRemoveVocalMode> changes;

    EXPECT_EQ (group.addVocalMode (std::make_unique<Automation> (ParameterType { 8, "Soft" }), -1, true), 0);
    // Inserting at 0 pushes "Soft" to index 1.
    EXPECT_EQ (group.addVocalMode (std::make_unique<Automation> (ParameterType { 8, "Hard" }), 0, true), 0);
    // The name is taken, so nothing is added and the index of the existing mode comes back. That
    // is why only two events and two undo actions are counted below.
    EXPECT_EQ (group.addVocalMode (std::make_unique<Automation> (ParameterType { 8, "Soft" }), -1, true), 1);
    EXPECT_EQ (changes.records.size(), 2u);
    EXPECT_EQ (document.undoManager.getNumActionsInCurrentTransaction(), 2);
    // The list holds the eight fixed curves first and the vocal modes after them in their own
    // order.
    EXPECT_EQ (group.getAllAutomations().back().name, "Soft");
    EXPECT_EQ (group.getParameter ({ 8, "Hard" }), group.getVocalMode ("Hard"));

    // The kind in the path tells resolving which collection of the group the index belongs to; an
    // index alone could also mean a note.
    const auto path = group.getVocalMode ("Soft")->getPath();
    EXPECT_EQ (path.getKind (0), NoteGroup::vocalModeKind);
    EXPECT_EQ (ObjectPath::resolve (path), group.getVocalMode ("Soft"));

    // Takes out "Hard". This joins the two additions in the same undo transaction, as no new one
    // is begun.
    group.removeVocalMode (0, true);
    // One undo takes back all three steps, which leaves no vocal mode. Redo plays them again in
    // order, so only "Soft" remains, at position 8 behind the fixed curves.
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (group.getNumVocalModes(), 0);
    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (group.getAllAutomations().size(), 9u);
    EXPECT_EQ (group.getAllAutomations()[8].name, "Soft");
}

TEST (NoteGroup, CopiesGetANewUuidAndAssignmentKeepsIt)
{
    NoteGroup source ("Verse");
    source.addNote (makeNote (0, 100, "la"), -1, false);
    source.getParameter ({ 2, {} })->addPoint (50, -3.0f, false);
    source.addVocalMode (std::make_unique<Automation> (ParameterType { 8, "Soft" }), -1, false);

    const NoteGroup copy (source);
    EXPECT_NE (copy.getUuid(), source.getUuid());
    EXPECT_EQ (copy.getName(), "Verse");
    EXPECT_EQ (copy.getNote (0)->lyrics, "la");
    // Children must point to the copy. A parent left at the source would give wrong paths and
    // dangle once the source is gone.
    EXPECT_EQ (copy.getNote (0)->getParent(), &copy);
    EXPECT_EQ (copy.readNote (0)->lyrics, "la");
    EXPECT_EQ (copy.getParameter ({ 2, {} })->getPoints().at (50), -3.0f);
    EXPECT_EQ (copy.getVocalMode ("Soft")->getParent(), &copy);
    // The copy also answers searches by time, so its span index has to be filled along with its
    // notes.
    EXPECT_EQ (copy.findNotesAt (50), (std::vector<int> { 0 }));

    NoteGroup target ("Chorus");
    const auto uuid = target.getUuid();
    target.addNote (makeNote (500, 10), -1, false);
    // Assignment replaces the contents, including the target's own note at 500, but not its
    // identity.
    target = source;
    EXPECT_EQ (target.getUuid(), uuid);
    EXPECT_EQ (timesOf (target), (Times { { 0, 100 } }));
}

TEST (NoteGroup, CopiesAndTheirSourceEditTheirOwnNotes)
{
    NoteGroup source ("Verse");
    // Onsets come from the running count, so the notes start at 0, 100 and 200 and touch each
    // other.
    for (const auto* lyric : { "la", "li", "lu" })
        source.addNote (makeNote (100 * source.getNumNotes(), 100, lyric), -1, false);
    // Edits go through begin and finish because that pair is what separates a note from the copies
    // and publishes the new state to readNote.
    const auto relyric = [] (NoteGroup& group, int index, const char* lyric) {
        group.beginNoteEdit (index);
        group.getNote (index)->lyrics = lyric;
        group.finishNoteEdit (index, -1, false);
    };

    NoteGroup copy (source);
    const NoteGroup copyOfCopy (copy);
    relyric (source, 1, "mi");
    relyric (copy, 0, "do");
    // Taken after both edits, so it must show "do", whereas copyOfCopy was made before them and
    // must still show "la" and "li".
    const NoteGroup later (copy);
    EXPECT_EQ (source.getNote (0)->lyrics, "la");
    EXPECT_EQ (copy.getNote (1)->lyrics, "li");
    EXPECT_EQ (copy.readNote (1)->lyrics, "li");
    EXPECT_EQ (copyOfCopy.getNote (0)->lyrics, "la");
    EXPECT_EQ (copyOfCopy.getNote (1)->lyrics, "li");
    EXPECT_EQ (later.getNote (0)->lyrics, "do");
    EXPECT_EQ (copyOfCopy.getChildIndex (copyOfCopy.getNote (2)), 2);

    // Moving a note moves it only in the span index of the side that moved it.
    source.beginNoteEdit (0);
    // The note moves behind the other two when the edit finishes, so it is found at index 2 from
    // then on.
    source.getNote (0)->onset = 1000;
    source.finishNoteEdit (0, -1, false);
    EXPECT_EQ (source.findNotesAt (1050), (std::vector<int> { 2 }));
    EXPECT_EQ (copy.findNotesAt (1050), (std::vector<int> {}));
    EXPECT_EQ (copy.findNotesAt (50), (std::vector<int> { 0 }));

    // A copy taken inside an edit has the notes as they stand, the edit still open in them, and
    // its readers see them as the finished edit will leave them.
    source.beginNoteEdit (1);
    source.getNote (1)->lyrics = "ma";
    const NoteGroup midEdit (source);
    // Finishing here closes the edit in the source only; the copy keeps its own snapshot and stays
    // in the edit.
    source.finishNoteEdit (1, -1, false);
    EXPECT_EQ (midEdit.getNote (1)->lyrics, "ma");
    EXPECT_TRUE (midEdit.getNote (1)->hasSnapshot());
    EXPECT_EQ (midEdit.readNote (1)->lyrics, "ma");
}

TEST (NoteGroup, AdditionUndoesWithEventsAndRedoesAtTheSameIndex)
{
    GroupDocument document ("g");
    auto& group = document.child;
    group.addNote (makeNote (0, 100), -1, false);
    group.addNote (makeNote (500, 100), -1, false);
    // The only undoable step of the setup, so a single undo takes out this note and leaves the
    // other two. It sorts in at index 1.
    group.addNote (makeNote (200, 100, "mid"), -1, true);

    auto overlaps = makeOverlapLog();
    EventLog<NoteGroup::EventAddRemoveNote, std::pair<int, int>> changes ([] (const auto& e) { return std::make_pair ((int) e.index, (int) e.kind); });

    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (group.getNumNotes(), 2);
    // Undo posts the same kind of event as a direct removal, so listeners need no separate
    // handling for it.
    EXPECT_EQ (changes.records, (std::vector<std::pair<int, int>> { { 1, NoteGroup::removed } }));
    EXPECT_EQ (overlaps.records.size(), 1u);

    ASSERT_TRUE (document.undoManager.redo());
    EXPECT_EQ (group.getNote (1)->lyrics, "mid");
    EXPECT_EQ (changes.records.back(), std::make_pair (1, (int) NoteGroup::added));

    // Level 0 is the deepest one, here the note within its group.
    const auto path = group.getNote (1)->getPath();
    EXPECT_EQ (path.getKind (0), NoteGroup::noteKind);
    EXPECT_EQ (path.getIndex (0), 1);
    EXPECT_EQ (ObjectPath::resolve (path), group.getNote (1));

    // Resolving has to pass through the note to reach its take list, which checks one more level
    // than the path above.
    auto takesPath = group.getNote (1)->timbreTakes.getPath();
    EXPECT_EQ (ObjectPath::resolve (takesPath), &group.getNote (1)->timbreTakes);
}

TEST (NoteGroup, NameChangesPostAndUndo)
{
    GroupDocument document ("old");
    EventLog<NoteGroup::EventAttributeChange> changes;
    document.child.setName ("old", true); // unchanged, still posted and recorded
    document.child.setName ("new", true);
    EXPECT_EQ (changes.records.size(), 2u);
    // "old" was the name before either call, so this holds whether the step takes back one rename
    // or both.
    ASSERT_TRUE (document.undoManager.undo());
    EXPECT_EQ (document.child.getName(), "old");
}

TEST (NoteGroup, FileReadersStoreWithoutEvents)
{
    GroupDocument document ("g");
    auto& group = document.child;
    EventLog<NoteGroup::EventAddRemoveNote> notes;
    EventLog<NoteGroup::EventAttributeChange> names;
    EventLog<Automation::EventDataModified> points;

    group.loadName ("Verse");
    group.loadUuid ("0d4ac9c4-8c53-4c8e-9d2b-5e7f3c1a2b3c");
    EXPECT_EQ (group.insertNoteSorted (makeNote (500, 10)), 0);
    // The earlier onset also gets index 0 and pushes the note at 500 to index 1, where the search
    // at 505 finds it below.
    EXPECT_EQ (group.insertNoteSorted (makeNote (100, 10)), 0);
    auto curve = std::make_unique<Automation> (ParameterType { 8, "Soft" });
    // loadPoint returns false when the time already has a point and keeps the first value, so 999
    // is still there at the end.
    EXPECT_TRUE (curve->loadPoint (0, 999.0f)); // stored as read, not clamped
    EXPECT_FALSE (curve->loadPoint (0, 1.0f));
    curve->loadInterpolationMethod (Automation::linear);
    group.loadVocalMode (std::move (curve));

    EXPECT_TRUE (notes.records.empty());
    EXPECT_TRUE (names.records.empty());
    EXPECT_TRUE (points.records.empty());
    EXPECT_FALSE (document.undoManager.canUndo());
    EXPECT_EQ (group.getName(), "Verse");
    EXPECT_EQ (group.getUuid(), "0d4ac9c4-8c53-4c8e-9d2b-5e7f3c1a2b3c");
    EXPECT_EQ (group.findNotesAt (505), (std::vector<int> { 1 }));
    EXPECT_EQ (group.getNote (0)->getParent(), &group);
    EXPECT_EQ (group.getVocalModeAt (0)->getPoints().at (0), 999.0f);
    EXPECT_EQ (group.getVocalModeAt (0)->getParent(), &group);

    RetakeList takes;
    takes.loadTake (RetakeList::Take (4));
    // The active take is named by its id and not by its position: the list has two takes, the
    // initial one and the one with id 4.
    takes.loadActiveTakeId (4);
    EXPECT_EQ (takes.getNumTakes(), 2);
    EXPECT_EQ (takes.getActiveTake()->id, 4);
}

// Notes dropped in one pass leave the others in order, with their spans and their published
// copies, and a copy made before keeps them all.
TEST (NoteGroup, DroppedNotesLeaveTheOthersWhole)
{
    GroupDocument document ("g");
    auto& group = document.child;
    // Already in sorted order, so the table rows are also the indices. The x notes have no
    // positive length and stand at the front, as an adjacent pair and alone before the last note.
    const std::tuple<int64_t, int64_t, const char*> notes[] = { { 0, 0, "x" },    { 0, 100, "a" },  { 100, 0, "x" },  { 100, 0, "x" },
                                                                { 100, 50, "b" }, { 100, 50, "c" }, { 300, -5, "x" }, { 400, 10, "d" } };
    for (const auto& [onset, duration, lyric] : notes)
        group.insertNoteSorted (makeNote (onset, duration, lyric));
    // Made before the drop, so it must keep all eight notes and its own spans.
    const NoteGroup before (group);
    EventLog<NoteGroup::EventAddRemoveNote> changes;

    group.dropNotes ([] (const Note& note) { return note.duration <= 0; });

    EXPECT_TRUE (changes.records.empty());
    EXPECT_FALSE (document.undoManager.canUndo());
    juce::StringArray live, published;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        // The live note and the copy that readers see are gathered side by side; dropping must
        // remove the same entries from both.
        live.add (group.getNote (i)->lyrics);
        published.add (group.readNote (i)->lyrics);
    }
    EXPECT_EQ (live.joinIntoString (" "), "a b c d");
    EXPECT_EQ (published, live);
    // The indices have closed up: a ends at 100 and is now 0, while b and c start there as 1 and
    // 2.
    EXPECT_EQ (group.findNotesAt (100), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (group.findNotesAt (300), (std::vector<int> {}));
    EXPECT_EQ (group.findFirstNoteIndexAt (405, false), 3);
    EXPECT_EQ (before.getNumNotes(), 8);
    // Notes of zero length at 100 count as hits too, so the untouched copy finds five notes.
    EXPECT_EQ (before.findNotesAt (100), (std::vector<int> { 1, 2, 3, 4, 5 }));
}
