/*
 * Checks the iterator that presents a group as a run of rests and notes, both when walked from
 * begin to end and when entered at a given time. A gap carries the index of the note after it, so
 * the index and isGap together name a position. Positions are copied into plain Segment values,
 * which makes a whole walk comparable in one step.
 */
#include "model/NoteSegmentIterator.h"
#include "model/tests/NoteGroupTestSupport.h"

#include <gtest/gtest.h>

using namespace note_group_test;

namespace
{
struct Segment
{
    int index;
    bool isGap;
    int64_t start, end;
    bool operator== (const Segment&) const = default;
};

std::vector<Segment> walk (const NoteGroup& group)
{
    std::vector<Segment> segments;
    for (auto it = NoteSegmentIterator::begin (group); it != NoteSegmentIterator::end (group); ++it)
        segments.push_back ({ it.index, it.isGap, it.startBlick, it.endBlick });
    return segments;
}
} // namespace

TEST (NoteSegmentIterator, AnEmptyGroupHasOnlyTheEmptyPosition)
{
    const NoteGroup group ("g");
    // A loop from begin to end therefore does not run at all on an empty group.
    EXPECT_EQ (NoteSegmentIterator::begin (group), NoteSegmentIterator::end (group));
    const auto at = NoteSegmentIterator::at (group, 100);
    EXPECT_FALSE (at.nonEmpty);
    EXPECT_EQ (at.getNote(), nullptr);
    EXPECT_FALSE (NoteSegmentIterator::lastAt (group, 100).nonEmpty);
}

TEST (NoteSegmentIterator, WalksRestsAndNotesSkippingEmptyGaps)
{
    NoteGroup group ("g");
    group.addNote (makeNote (480, 480), -1, false);
    group.addNote (makeNote (960, 480), -1, false);
    group.addNote (makeNote (2000, 100), -1, false);
    // The first gap starts at 0. Notes 0 and 1 touch at 960, so no segment of zero length comes
    // between them.
    EXPECT_EQ (walk (group), (std::vector<Segment> { { 0, true, 0, 480 }, { 0, false, 480, 960 }, { 1, false, 960, 1440 }, { 2, true, 1440, 2000 }, { 2, false, 2000, 2100 } }));

    NoteGroup fromZero ("g");
    fromZero.addNote (makeNote (0, 100), -1, false);
    const auto first = NoteSegmentIterator::begin (fromZero);
    EXPECT_FALSE (first.isGap);
    auto back = first;
    // Stepping back does not skip the empty gap: it lands before the note at 0 and is marked by
    // nonEmpty being false.
    --back;
    EXPECT_TRUE (back.isGap);
    EXPECT_EQ (back.index, 0);
    EXPECT_FALSE (back.nonEmpty);
}

TEST (NoteSegmentIterator, FindsTheSegmentAtABlick)
{
    NoteGroup group ("g");
    group.addNote (makeNote (0, 1000), -1, false);
    group.addNote (makeNote (500, 1000), -1, false);
    group.addNote (makeNote (2000, 500), -1, false);

    struct Case
    {
        int64_t blick;
        Segment at, lastAt;
    };
    // At 700 both overlapping notes match; `at` takes the first and `lastAt` the last. Past the
    // end, at 9000, `at` stays on the gap before the last note while `lastAt` gives that note
    // itself.
    const Case cases[] = {
        { 700, { 0, false, 0, 1000 }, { 1, false, 500, 1500 } },
        { 1700, { 2, true, 1500, 2000 }, { 2, true, 1500, 2000 } },
        { 9000, { 2, true, 1500, 2000 }, { 2, false, 2000, 2500 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blick);
        const auto at = NoteSegmentIterator::at (group, c.blick);
        const auto lastAt = NoteSegmentIterator::lastAt (group, c.blick);
        EXPECT_EQ ((Segment { at.index, at.isGap, at.startBlick, at.endBlick }), c.at);
        EXPECT_EQ ((Segment { lastAt.index, lastAt.isGap, lastAt.startBlick, lastAt.endBlick }), c.lastAt);
        EXPECT_EQ (at.isRest, at.isGap);
    }
}
