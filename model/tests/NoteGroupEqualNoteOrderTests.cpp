// Notes that compare equal keep the order they had: an edit of several notes at once (a drag of
// a selection) leaves them in it whatever order its edits are closed in, and a copy of the group
// taken while the edits are open (a recovery backup during a held drag) holds the notes as the
// finished edit leaves them.
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

using namespace note_group_test;

namespace
{
struct Placed
{
    int64_t onset, duration;
    int32_t pitch;
};

void fill (NoteGroup& group, const std::vector<Placed>& notes)
{
    for (const auto& placed : notes)
    {
        auto note = makeNote (placed.onset, placed.duration);
        note->pitch = placed.pitch;
        group.addNote (std::move (note), -1, false);
    }
}

std::vector<int32_t> pitchesOf (const NoteGroup& group)
{
    std::vector<int32_t> pitches;
    for (int i = 0; i < group.getNumNotes(); ++i)
        pitches.push_back (group.getNote (i)->pitch);
    return pitches;
}

// The notes of these pitches begun (in index order, as a selection begins a drag) and moved;
// those of `leftInPlace` begun too (a selection's note the drag cannot move) but not moved.
std::vector<Note*> beginDrag (NoteGroup& group, const std::vector<int32_t>& pitches, int64_t by, const std::vector<int32_t>& leftInPlace = {})
{
    const auto isIn = [] (const std::vector<int32_t>& list, int32_t pitch) { return std::find (list.begin(), list.end(), pitch) != list.end(); };
    std::vector<Note*> dragged;
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto moves = isIn (pitches, group.getNote (i)->pitch);
        if (! moves && ! isIn (leftInPlace, group.getNote (i)->pitch))
            continue;
        dragged.push_back (group.getNote (i));
        group.beginNoteEdit (i);
        if (moves)
        {
            dragged.back()->onset += by;
            dragged.back()->sendRepositionEvent();
        }
    }
    return dragged;
}

std::vector<size_t> closingOrder (size_t count, bool lastFirst)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < count; ++i)
        order.push_back (lastFirst ? count - 1 - i : i);
    return order;
}

// Each edit closed in the given order of the dragged notes, at the index its note has then.
void finishDrag (NoteGroup& group, const std::vector<Note*>& dragged, const std::vector<size_t>& order)
{
    for (const auto which : order)
    {
        const auto index = group.getChildIndex (dragged[which]);
        EXPECT_EQ (group.getNote (group.finishNoteEdit (index, -1, true)), dragged[which]);
    }
}

// What readers on other threads see and what naming a note finds agree with the order.
void expectConsistent (const NoteGroup& group)
{
    for (int i = 0; i < group.getNumNotes(); ++i)
    {
        const auto& note = *group.getNote (i);
        EXPECT_EQ (group.getChildIndex (&note), i);
        EXPECT_EQ (group.readNote (i)->pitch, note.pitch);
        EXPECT_EQ (group.readNote (i)->onset, note.onset);
        const auto at = group.findNotesAt (note.onset);
        EXPECT_NE (std::find (at.begin(), at.end(), i), at.end()) << i;
        if (i > 0)
        {
            EXPECT_LE (group.getNote (i - 1)->onset, note.onset);
        }
    }
}
} // namespace

TEST (NoteGroupEqualNoteOrder, EqualNotesDraggedTogetherKeepTheirOrder)
{
    const std::vector<std::vector<size_t>> finishOrders { { 0, 1, 2 }, { 2, 1, 0 }, { 1, 2, 0 } };
    for (const auto& order : finishOrders)
    {
        SCOPED_TRACE (::testing::PrintToString (order));
        GroupDocument document ("g");
        auto& group = document.child;
        fill (group, { { 0, 50, 50 }, { 100, 50, 60 }, { 100, 50, 61 }, { 100, 50, 62 }, { 300, 50, 70 } });
        const std::vector<int32_t> inOrder { 50, 60, 61, 62, 70 };

        for (const int64_t by : { 1, -1 })
        {
            document.undoManager.beginNewTransaction();
            finishDrag (group, beginDrag (group, { 60, 61, 62 }, by), order);
            EXPECT_EQ (pitchesOf (group), inOrder) << "dragged by " << by;
            expectConsistent (group);
        }

        ASSERT_TRUE (document.undoManager.undo());
        ASSERT_TRUE (document.undoManager.undo());
        EXPECT_EQ (pitchesOf (group), inOrder);
        EXPECT_EQ (group.getNote (1)->onset, 100);
        expectConsistent (group);
    }
}

// Equal notes keep their order across an edit: notes an edit brings among equals stand where
// their places before the edit put them, and a copy taken before the edits are closed agrees.
TEST (NoteGroupEqualNoteOrder, ACopyDuringAnOpenEditHoldsTheFinishedOrder)
{
    struct Case
    {
        const char* what;
        std::vector<Placed> notes;
        std::vector<int32_t> dragged;
        int64_t by;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        { "equal notes dragged right", { { 100, 50, 60 }, { 100, 50, 61 }, { 100, 50, 62 } }, { 60, 61, 62 }, 1, { 60, 61, 62 } },
        { "dragged onto equals from before them",
          { { 100, 50, 60 }, { 100, 50, 61 }, { 100, 50, 62 }, { 101, 50, 70 }, { 101, 50, 71 } },
          { 60, 61, 62 },
          1,
          { 60, 61, 62, 70, 71 } },
        { "dragged onto equals from after them",
          { { 100, 50, 60 }, { 100, 50, 61 }, { 101, 50, 70 }, { 101, 50, 71 }, { 101, 50, 72 } },
          { 70, 71, 72 },
          -1,
          { 60, 61, 70, 71, 72 } },
        { "some of a stack dragged", { { 100, 50, 60 }, { 100, 50, 61 }, { 100, 50, 62 }, { 100, 50, 63 } }, { 60, 62, 63 }, 1, { 61, 60, 62, 63 } },
        { "one note dragged onto a stack from before it", { { 90, 50, 50 }, { 100, 50, 60 }, { 100, 50, 61 } }, { 50 }, 10, { 50, 60, 61 } },
    };
    for (const auto& c : cases)
    {
        for (const bool reversed : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (reversed ? ", closed last first" : ", closed in order"));
            GroupDocument document ("g");
            auto& group = document.child;
            fill (group, c.notes);
            const auto dragged = beginDrag (group, c.dragged, c.by);
            const NoteGroup copy (group);

            finishDrag (group, dragged, closingOrder (dragged.size(), reversed));

            EXPECT_EQ (pitchesOf (group), c.expected);
            EXPECT_EQ (pitchesOf (copy), c.expected);
            expectConsistent (group);
            expectConsistent (copy);
        }
    }
}

// A round of edits stays open while any edit is held (recording holds the sounding note), so
// several gestures can fall into one round: notes dragged away and back in later gestures come
// home in the order the round found them, and so does a copy taken while the way back is open.
TEST (NoteGroupEqualNoteOrder, NotesDraggedAwayAndBackWhileAnEditIsHeldKeepTheirOrder)
{
    struct Gesture
    {
        std::vector<int32_t> moved;
        int64_t by;
        std::vector<int32_t> leftInPlace = {};
    };
    struct Case
    {
        const char* what;
        int notes;
        std::vector<Gesture> gestures;
        bool packed = false; // the notes between the first and the last added one by one before the last
    };
    std::vector<int32_t> mostOfForty;
    for (int32_t pitch = 2; pitch <= 35; ++pitch)
        mostOfForty.push_back (pitch);
    const Case cases[] = {
        { "a stack's middle dragged right and back", 6, { { { 2, 3, 4, 5 }, 1 }, { { 2, 3, 4, 5 }, -1 } } },
        // A stack put together before its last note holds keys ever closer to that note's: notes
        // coming home run out of keys there, and the keys of the notes left, which the round has
        // not touched, are spread out afresh.
        { "most of a packed stack dragged right and back", 40, { { mostOfForty, 1 }, { mostOfForty, -1 } }, true },
        { "dragged right twice and back", 6, { { { 2, 3, 4, 5 }, 1 }, { { 2, 3, 4, 5 }, 1 }, { { 2, 3, 4, 5 }, -2 } } },
        { "dragged beside a note begun and left", 8, { { { 2, 3, 4 }, 1, { 5 } }, { { 2, 3, 4 }, -1 } } },
        { "dragged back in two parts", 6, { { { 2, 3, 4, 5 }, 1 }, { { 4, 5 }, -1 }, { { 2, 3 }, -1 } } },
    };
    constexpr int32_t heldPitch = 90;
    for (const auto& c : cases)
        for (const bool lastFirst : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (lastFirst ? ", closed last first" : ", closed in order"));
            GroupDocument document ("g");
            auto& group = document.child;
            std::vector<int32_t> inOrder;
            for (int32_t pitch = 1; pitch <= c.notes; ++pitch)
                inOrder.push_back (pitch);
            inOrder.push_back (heldPitch);
            fill (group, { { 100, 50, 1 }, { 1000, 50, heldPitch } });
            // Packed: the stack's last note comes first, then each note between goes just before it.
            if (c.packed)
                fill (group, { { 100, 50, c.notes } });
            for (int32_t pitch = 2; pitch < c.notes + (c.packed ? 0 : 1); ++pitch)
            {
                auto note = makeNote (100, 50);
                note->pitch = pitch;
                group.addNote (std::move (note), c.packed ? group.getNumNotes() - 2 : -1, false);
            }
            ASSERT_EQ (pitchesOf (group), inOrder);
            const auto held = beginDrag (group, { heldPitch }, 0);

            for (size_t g = 0; g < c.gestures.size(); ++g)
            {
                const auto& gesture = c.gestures[g];
                const auto dragged = beginDrag (group, gesture.moved, gesture.by, gesture.leftInPlace);
                const NoteGroup backup (group);
                finishDrag (group, dragged, closingOrder (dragged.size(), lastFirst));
                expectConsistent (group);
                if (g + 1 == c.gestures.size())
                {
                    EXPECT_EQ (pitchesOf (group), inOrder);
                    EXPECT_EQ (pitchesOf (backup), inOrder);
                }
            }
            finishDrag (group, held, { 0 });
            EXPECT_EQ (pitchesOf (group), inOrder);
        }
}
