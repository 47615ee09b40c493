// How much index work a note group does: finding a note, reading a range and filling a group
// must not step over notes that have nothing to do with the answer (stacked twins, the notes
// under a long one, the notes already stored).
#include "model/NoteOverlapWindow.h"
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

using namespace note_group_test;
using test_document::EventLog;

namespace
{
GroupDocument& stack (GroupDocument& document, int height)
{
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = 0; i < height; ++i)
        notes.push_back (makeNote (100, 50, juce::String (i)));
    document.child.loadNotes (std::move (notes));
    return document;
}

uint64_t stepsOf (const NoteGroup& group, const std::function<void()>& work)
{
    const auto before = group.getIndexSteps();
    work();
    return group.getIndexSteps() - before;
}

// The notes readNotesInRange must give, found by looking at every note.
std::vector<int> everyNoteInRange (const NoteGroup& group, int64_t from, int64_t to)
{
    std::vector<int> found;
    for (int i = 0; to > from && i < group.getNumNotes(); ++i)
    {
        const auto start = group.getNote (i)->getOnset(), stop = std::max (start, group.getNote (i)->getEnd());
        if (start < to && (stop > from || (start >= from && start == stop)))
            found.push_back (i);
    }
    return found;
}
} // namespace

// Naming a note (every event it posts does) finds it at once, however many notes equal it.
TEST (NoteGroupIndexWork, AStackedNoteIsFoundWithoutVisitingItsTwins)
{
    for (const int height : { 10, 1000 })
    {
        SCOPED_TRACE (height);
        GroupDocument document ("g");
        auto& group = stack (document, height).child;
        EventLog<Note::EventLyricsEdit> edits;

        const auto steps = stepsOf (group, [&] {
            for (int i = 0; i < height; ++i)
                EXPECT_EQ (group.getChildIndex (group.getNote (i)), i);
        });
        // A look where the note was last found, then a bisection.
        const auto searchSteps = (uint64_t) std::bit_width ((unsigned) height) + 2;
        EXPECT_LE (steps, height * searchSteps);
        // Asked again while no note came or went, each is found where it was.
        const auto againSteps = stepsOf (group, [&] {
            for (int i = 0; i < height; ++i)
                EXPECT_EQ (group.getChildIndex (group.getNote (i)), i);
        });
        EXPECT_EQ (againSteps, (uint64_t) height);

        // Whether a note is overlapped is asked of every note: the answer counts no further than two.
        const auto overlapSteps = stepsOf (group, [&] {
            for (int i = 0; i < height; ++i)
                EXPECT_EQ (group.countNotesOver (*group.getNote (i)), 2);
        });
        EXPECT_LE (overlapSteps, (uint64_t) height);

        // The last of the stack is edited in place: no note moves, and naming it is one bisection.
        auto* last = group.getNote (height - 1);
        const auto editSteps = stepsOf (group, [&] {
            group.beginNoteEdit (height - 1);
            last->lyrics = "edited";
            last->sendLyricsEditEvent();
            EXPECT_EQ (group.finishNoteEdit (height - 1, -1, true), height - 1);
        });
        EXPECT_LE (editSteps, searchSteps + 3);
        ASSERT_EQ (edits.paths.size(), 1u);
        EXPECT_EQ (ObjectPath::resolve (edits.paths[0]), last);

        const Note stranger;
        EXPECT_EQ (group.getChildIndex (&stranger), -1);
    }
}

// Indices stay right where notes come, go and move among their equals, undo and redo included.
TEST (NoteGroupIndexWork, IndicesFollowEveryChangeOfTheNoteOrder)
{
    GroupDocument document ("g");
    auto& group = stack (document, 4).child;
    const auto expectEveryNoteFound = [&] {
        for (int i = 0; i < group.getNumNotes(); ++i)
            EXPECT_EQ (group.getChildIndex (group.getNote (i)), i) << i;
    };

    group.addNote (makeNote (0, 10), -1, true);
    group.addNote (makeNote (100, 50, "new"), 2, true);
    expectEveryNoteFound();
    group.removeNote (1, true);
    expectEveryNoteFound();
    group.beginNoteEdit (1);
    group.getNote (1)->lyrics = "kept in place";
    EXPECT_EQ (group.finishNoteEdit (1, -1, true), 1);
    expectEveryNoteFound();
    group.beginNoteEdit (1);
    group.getNote (1)->duration = 60;
    EXPECT_EQ (group.finishNoteEdit (1, -1, true), 4);
    expectEveryNoteFound();
    group.dropNotes ([] (const Note& note) { return note.lyrics == "2"; });
    expectEveryNoteFound();

    while (document.undoManager.canUndo())
    {
        ASSERT_TRUE (document.undoManager.undo());
        expectEveryNoteFound();
    }
    while (document.undoManager.canRedo())
    {
        ASSERT_TRUE (document.undoManager.redo());
        expectEveryNoteFound();
    }

    // Put in one after another at the same place among their equals, until the room between
    // the neighbours' keys runs out and is made again.
    for (int i = 0; i < 100; ++i)
        group.addNote (makeNote (100, 50, "again"), 2, false);
    expectEveryNoteFound();

    const NoteGroup copy (group);
    for (int i = 0; i < copy.getNumNotes(); ++i)
        EXPECT_EQ (copy.getChildIndex (copy.getNote (i)), i);
    EXPECT_EQ (copy.getChildIndex (group.getNote (0)), -1);
}

// Every way a note comes to stand among its equals keys it so that it is found at its index.
TEST (NoteGroupIndexWork, EveryNoteIsFoundWhereverItWasPut)
{
    struct Case
    {
        const char* what;
        std::function<const NoteGroup& (NoteGroup&, std::unique_ptr<NoteGroup>&)> build;
    };
    const Case cases[] = {
        { "kept in place by a forced index, now equal to its neighbour",
          [] (NoteGroup& group, auto&) -> const NoteGroup& {
              group.addNote (makeNote (100, 50), -1, false);
              group.addNote (makeNote (100, 40), -1, false);
              group.beginNoteEdit (0);
              group.getNote (0)->duration = 50;
              EXPECT_EQ (group.finishNoteEdit (0, 0, false), 0);
              return group;
          } },
        { "forced before its twin",
          [] (NoteGroup& group, auto&) -> const NoteGroup& {
              group.addNote (makeNote (100, 50, "a"), -1, false);
              group.addNote (makeNote (100, 50, "b"), -1, false);
              group.beginNoteEdit (1);
              group.getNote (1)->lyrics = "edited";
              EXPECT_EQ (group.finishNoteEdit (1, 0, false), 0);
              EXPECT_EQ (group.getNote (0)->lyrics, "edited");
              return group;
          } },
        { "copied while an edit of a twin is open",
          [] (NoteGroup& group, std::unique_ptr<NoteGroup>& copy) -> const NoteGroup& {
              for (int i = 0; i < 3; ++i)
                  group.addNote (makeNote (100, 50), -1, false);
              group.beginNoteEdit (0);
              group.getNote (0)->lyrics = "open";
              copy = std::make_unique<NoteGroup> (group);
              group.finishNoteEdit (0, -1, false);
              return *copy;
          } },
        { "put in again and again at one place among its twins",
          [] (NoteGroup& group, auto&) -> const NoteGroup& {
              for (int i = 0; i < 4; ++i)
                  group.addNote (makeNote (100, 50), i, false);
              for (int i = 0; i < 100; ++i)
                  group.addNote (makeNote (100, 50, "again"), 1, false);
              return group;
          } },
        { "put in again and again at two places among its twins, so that the keys spread out around each meet",
          [] (NoteGroup& group, auto&) -> const NoteGroup& {
              for (int i = 0; i < 4; ++i)
                  group.addNote (makeNote (100, 50), i, false);
              for (int i = 0; i < 400; ++i)
              {
                  group.addNote (makeNote (100, 50, "near the first"), 1, false);
                  group.addNote (makeNote (100, 50, "near the last"), group.getNumNotes() - 1, false);
              }
              return group;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GroupDocument document ("g");
        std::unique_ptr<NoteGroup> copy;
        const auto& group = c.build (document.child, copy);
        ASSERT_GT (group.getNumNotes(), 1);
        for (int i = 0; i < group.getNumNotes(); ++i)
            EXPECT_EQ (group.getChildIndex (group.getNote (i)), i) << i;
    }
}

// Work of one step per note over a whole group (a selection moved and its undo, a paste before
// the held notes, notes put in one at a time in the middle, every other note removed, notes put
// again and again at one index among their equals, a script's pass of lyric edits over a stack)
// costs each note about the same however many the group holds: four times the notes take little
// more than four times the work, every note moved, keyed or counted over included.
TEST (NoteGroupIndexWork, WholeGroupWorkGrowsWithTheNotes)
{
    using Work = std::function<void (GroupDocument&, int)>;
    const auto stackOf = [] (GroupDocument& document, int count) {
        std::vector<std::unique_ptr<Note>> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back (makeNote (100, 50, juce::String (i)));
        document.child.loadNotes (std::move (notes));
    };
    const auto spreadOf = [] (GroupDocument& document, int count, int64_t from) {
        std::vector<std::unique_ptr<Note>> notes;
        for (int i = 0; i < count; ++i)
            notes.push_back (makeNote (from + i * 100, 100));
        document.child.loadNotes (std::move (notes));
    };
    const auto moveEveryNote = [] (NoteGroup& group) {
        std::vector<Note*> selected;
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            selected.push_back (group.getNote (i));
            group.beginNoteEdit (i);
            selected.back()->onset += 1;
        }
        for (auto* note : selected)
            group.finishNoteEdit (group.getChildIndex (note), -1, true);
    };
    struct Case
    {
        const char* what;
        Work prepare, work;
    };
    const Case cases[] = {
        { "a stack moved as a selection", stackOf, [&] (GroupDocument& d, int) { moveEveryNote (d.child); } },
        { "the move undone",
          [&] (GroupDocument& d, int count) {
              stackOf (d, count);
              moveEveryNote (d.child);
              d.undoManager.beginNewTransaction();
          },
          [] (GroupDocument& d, int) { ASSERT_TRUE (d.undoManager.undo()); } },
        { "a paste before the held notes", [&] (GroupDocument& d, int count) { spreadOf (d, count / 2, count * 100); },
          [] (GroupDocument& d, int count) {
              for (int i = 0; i < count / 2; ++i)
                  d.child.addNote (makeNote (i * 100, 100), -1, true);
          } },
        { "notes put in one at a time in the middle", [&] (GroupDocument& d, int count) { spreadOf (d, count / 2, 0); },
          [] (GroupDocument& d, int count) {
              for (int i = 0; i < count / 2; ++i)
                  d.child.addNote (makeNote (count / 4 * 100 + 1, 100), -1, true);
          } },
        { "every other note removed", [&] (GroupDocument& d, int count) { spreadOf (d, count, 0); },
          [] (GroupDocument& d, int) {
              for (int i = 0; i < d.child.getNumNotes(); ++i)
                  d.child.removeNote (i, true);
          } },
        { "a loop of removals at one index of a stack undone",
          [&] (GroupDocument& d, int count) {
              stackOf (d, count);
              for (int i = 0; i < count / 2; ++i)
                  d.child.removeNote (1, true);
              d.undoManager.beginNewTransaction();
          },
          [] (GroupDocument& d, int) { ASSERT_TRUE (d.undoManager.undo()); } },
        { "equal notes added one at a time at one index of a stack", [&] (GroupDocument& d, int count) { stackOf (d, count / 2); },
          [] (GroupDocument& d, int count) {
              for (int i = 0; i < count / 2; ++i)
                  d.child.addNote (makeNote (100, 50), count / 4, true);
          } },
        { "a pass of lyric edits over a stack", stackOf,
          [] (GroupDocument& d, int) {
              for (int i = 0; i < d.child.getNumNotes(); ++i)
              {
                  d.child.beginNoteEdit (i);
                  d.child.getNote (i)->lyrics = "edited";
                  d.child.finishNoteEdit (i, -1, true);
              }
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        double perNote[2] {};
        for (const int size : { 0, 1 })
        {
            const auto count = 8000 << (2 * size);
            GroupDocument document ("g");
            document.undoManager.beginNewTransaction();
            c.prepare (document, count);
            perNote[size] = (double) stepsOf (document.child, [&] { c.work (document, count); }) / count;
        }
        // A note that comes, goes or moves shifts at most a chunk of each of the three lists of
        // the notes; where a note lands in its chunk varies with the size, hence the margin.
        EXPECT_LE (perNote[1], 8.0 * ChunkedSequence<int>::chunkCapacity);
        EXPECT_LE (perNote[1], 1.6 * perNote[0]) << perNote[0] << " then " << perNote[1];
    }
}

// Notes read in any order are sorted once: no note is shifted for each one that comes before it,
// and notes that compare equal keep the order they came in, also after the notes already stored.
TEST (NoteGroupIndexWork, NotesLoadedInAnyOrderAreSortedOnce)
{
    constexpr int count = 2000;
    NoteGroup group ("g");
    group.insertNoteSorted (makeNote (0, 50, "first"));
    group.insertNoteSorted (makeNote (70, 50, "kept"));
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = count; i > 0; --i)
        notes.push_back (makeNote ((i % 3 == 0 ? 7 : i) * 10, 50, juce::String (i)));

    const auto steps = stepsOf (group, [&] { group.loadNotes (std::move (notes)); });
    EXPECT_LE (steps, 4u * count);

    ASSERT_EQ (group.getNumNotes(), count + 2);
    juce::StringArray atSeventy;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        EXPECT_EQ (group.getChildIndex (group.getNote (i)), i);
        if (i > 0)
        {
            EXPECT_LE (group.getNote (i - 1)->onset, group.getNote (i)->onset);
        }
        if (group.getNote (i)->onset == 70)
            atSeventy.add (group.getNote (i)->lyrics);
        EXPECT_EQ (group.findFirstNoteIndexAt (group.getNote (i)->onset + 1, false), group.findNotesAt (group.getNote (i)->onset + 1).front());
    }
    EXPECT_EQ (atSeventy.size(), count / 3 + 2);
    EXPECT_EQ (atSeventy[0], "kept");
    EXPECT_EQ (atSeventy[1], juce::String (count - count % 3));
    EXPECT_EQ (atSeventy[atSeventy.size() - 1], "3");
}

// A range under a long note is read from the tree and from the notes that start inside it: the
// notes under the long one before the range are not walked.
TEST (NoteGroupIndexWork, ARangeReadDoesNotWalkTheNotesUnderALongOne)
{
    constexpr int count = 2000;
    NoteGroup group ("g");
    std::vector<std::unique_ptr<Note>> notes;
    notes.push_back (makeNote (0, count * 100, "long"));
    for (int i = 0; i < count; ++i)
        notes.push_back (makeNote (i * 100, 100));
    group.loadNotes (std::move (notes));

    const auto steps = stepsOf (group, [&] {
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            const auto& note = *group.getNote (i);
            EXPECT_EQ (group.readNotesInRange (note.onset, note.getEnd()).size(), note.lyrics == "long" ? count + 1u : 2u);
        }
    });
    EXPECT_LE (steps, 8u * count);
}

// The range read answers as looking at every note would, for stacked, touching, empty and
// nested notes and ranges of every kind.
TEST (NoteGroupIndexWork, RangeReadsFindWhatAScanFinds)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<int64_t> onsets (0, 40), lengths (0, 12), kinds (0, 5);
    NoteGroup group ("g");
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = 0; i < 120; ++i)
    {
        const auto kind = kinds (random);
        notes.push_back (makeNote (onsets (random) * 5, kind == 0 ? 0 : (kind == 1 ? 60 * 5 : lengths (random) * 5)));
    }
    group.loadNotes (std::move (notes));

    for (int64_t from = -10; from <= 260; from += 5)
        for (int64_t to = from - 5; to <= from + 40; to += 5)
        {
            SCOPED_TRACE (juce::String (from) + ", " + juce::String (to));
            std::vector<int> found;
            for (const auto& n : group.readNotesInRange (from, to))
            {
                found.push_back (n.index);
                EXPECT_EQ (n.note, group.readNote (n.index));
            }
            EXPECT_EQ (found, everyNoteInRange (group, from, to));
        }

    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& note = *group.getNote (i);
        const auto everyNote = everyNoteInRange (group, note.getOnset(), std::max (note.getOnset() + 1, note.getEnd())).size();
        EXPECT_EQ (group.countNotesOver (note), (int) std::min<size_t> (everyNote, 2)) << i;
    }
    const auto outside = makeNote (1000, 5);
    EXPECT_EQ (group.countNotesOver (*outside), 0);
}

// A note of no length is over itself, as a range read over it finds it; its twins count too, a
// note that only touches it does not.
TEST (NoteGroupIndexWork, ZeroLengthNotesAreCountedOverThemselves)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int64_t, int64_t>> notes; // the first is asked about
        int expected;
    };
    const Case cases[] = {
        { "alone", { { 100, 0 } }, 1 },
        { "with a twin", { { 100, 0 }, { 100, 0 } }, 2 },
        { "touched by a note ending there", { { 100, 0 }, { 50, 50 } }, 1 },
        { "touched by a note starting there", { { 100, 0 }, { 100, 50 } }, 2 },
        { "inside a longer note", { { 100, 0 }, { 50, 100 } }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        NoteGroup group ("g");
        for (const auto& [onset, duration] : c.notes)
            group.addNote (makeNote (onset, duration), -1, false);
        const auto asked = makeNote (c.notes[0].first, c.notes[0].second);
        EXPECT_EQ (group.countNotesOver (*asked), c.expected);
        EXPECT_EQ ((int) std::min<size_t> (2, group.readNotesInRange (asked->onset, asked->onset + 1).size()), c.expected);
    }
}

// The walks of one render answer go back to a phrase's start, on past it, and over the same notes
// again for the pitch curve: a window of overlaps asked along any walk (turning, going on over
// notes it met before, jumping away) answers as the search for each note does, and reads the
// group's spans once per window of notes it newly reaches, not again for notes it holds.
TEST (NoteGroupIndexWork, AnOverlapWindowAnswersAnyWalkAsTheSearchAndReadsEachWindowOnce)
{
    std::mt19937 random (129);
    NoteGroup group ("g");
    std::vector<std::unique_ptr<Note>> notes;
    for (int64_t i = 0, t = 0; i < 1500; ++i, t += 10 * (int64_t) (random() % 3))
        notes.push_back (makeNote (t, 10 * (int64_t) (random() % 4)));
    group.loadNotes (std::move (notes));
    const auto count = group.getNumNotes();
    int overlapped = 0;
    for (int walk = 0; walk < 40; ++walk)
    {
        NoteOverlapWindow window (group);
        auto k = (int) (random() % (unsigned) count), direction = 1;
        for (int move = 0; move < 60; ++move)
        {
            const auto searched = group.countNotesOver (*group.getNote (k)) != 1;
            overlapped += searched ? 1 : 0;
            ASSERT_EQ (window.isOverlapped (k), searched) << "walk " << walk << " move " << move << " at " << k;
            const auto kind = random() % 16;
            direction = kind == 0 ? -direction : direction;
            const auto stride = kind == 1 ? (int) (random() % 801) - 400 : kind < 5 ? direction * NoteOverlapWindow::windowNotes : direction * (int) (1 + random() % 24);
            k = std::clamp (k + stride, 0, count - 1);
        }
    }
    EXPECT_GT (overlapped, 200) << "some notes asked lie over others";
    EXPECT_LT (overlapped, 2200) << "some notes asked do not";

    // Back over three windows, then on over them and two more, then back over all five.
    NoteOverlapWindow window (group);
    const auto steps = stepsOf (group, [&] {
        for (int i = 700; i >= 508; --i)
            window.isOverlapped (i);
        for (int i = 508; i < 828; ++i)
            window.isOverlapped (i);
        for (int i = 827; i >= 572; --i)
            window.isOverlapped (i);
    });
    EXPECT_LE (steps, 5u);
}
