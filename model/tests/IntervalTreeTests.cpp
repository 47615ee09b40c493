#include "model/IntervalTree.h"
#include "model/NoteSpanIndex.h"

#include <gtest/gtest.h>

#include <random>

using Tree = Intervals::IntervalTree<long, unsigned long>;
using Spans = std::vector<Tree::Span>;

TEST (IntervalTree, EmptyTreesFindNothing)
{
    const Tree tree;
    EXPECT_TRUE (tree.findOverlapping (0, 100, false).empty());
    EXPECT_TRUE (tree.findContaining (5, true).empty());
    EXPECT_TRUE (tree.findContained (0, 100, true).empty());
    EXPECT_EQ (NoteSpanIndex().findIndexAt (42), 0);
    EXPECT_TRUE (NoteSpanIndex().findNotesAt (tree, 42).empty());
}

TEST (IntervalTree, MatchTestsFollowInclusiveness)
{
    Tree tree;
    tree.insert (0, 100);
    tree.insert (200, 100); // reversed bounds are put in order
    tree.insert (150, 150); // zero length
    tree.insert (300, 400);

    struct Case
    {
        long from, to;
        bool inclusive;
        Spans expected;
    };
    const Case cases[] = {
        { 200, 100, false, { { 100, 200 }, { 150, 150 } } }, // touching spans do not count
        { 100, 200, true, { { 0, 100 }, { 100, 200 }, { 150, 150 }, } },
        { 150, 150, false, { { 100, 200 } } }, // a point strictly inside
        { 300, 300, true, { { 300, 400 } } },
        { 300, 300, false, {} },
        { 1000, 2000, false, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + (c.inclusive ? " inclusive" : " exclusive"));
        EXPECT_EQ (tree.findOverlapping (c.from, c.to, c.inclusive), c.expected);
    }
    EXPECT_EQ (tree.findContaining (300, true), (Spans { { 300, 400 } }));
    EXPECT_EQ (tree.findContaining (100, true), (Spans { { 0, 100 }, { 100, 200 } }));
    EXPECT_EQ (tree.findContained (100, 300, false).size(), 1u); // only [150, 150]
    EXPECT_EQ (tree.findContained (300, 100, true).size(), 2u);
}

TEST (IntervalTree, DuplicatesAreStoredAndRemovedOneByOne)
{
    Tree tree;
    tree.insert (10, 20);
    tree.insert (10, 20);
    tree.insert (10, 50);
    tree.insert (10, 30);
    EXPECT_EQ (tree.findOverlapping (0, 100, false), (Spans { { 10, 50 }, { 10, 30 }, { 10, 20 }, { 10, 20 } }));
    const auto contained = tree.findContained (10, 20, true);
    ASSERT_EQ (contained.size(), 2u);
    EXPECT_EQ (contained[0].ordinal + contained[1].ordinal, 3u);

    tree.remove (10, 99); // never stored
    tree.remove (11, 20);
    EXPECT_EQ (tree.size(), 4u);
    tree.remove (10, 20);
    tree.remove (20, 10);
    tree.remove (10, 50);
    tree.remove (10, 30);
    EXPECT_EQ (tree.size(), 0u);
    EXPECT_TRUE (tree.findOverlapping (0, 100, true).empty());
    EXPECT_TRUE (tree.isConsistent());
}

// Random insertions and removals checked against a plain list, with the tree's balance and
// augmented values verified after every change.
TEST (IntervalTree, AgreesWithALinearScanUnderRandomChanges)
{
    std::mt19937 random (7);
    std::uniform_int_distribution<long> position (0, 500), length (0, 60);
    Tree tree;
    std::vector<Tree::Span> reference;

    for (int step = 0; step < 3000; ++step)
    {
        if (reference.empty() || random() % 3 != 0)
        {
            const auto start = position (random);
            const Tree::Span span { start, start + length (random) };
            tree.insert (span.first, span.second);
            reference.push_back (span);
        }
        else
        {
            const auto victim = reference.begin() + (long) (random() % reference.size());
            tree.remove (victim->first, victim->second);
            reference.erase (victim);
        }
        ASSERT_TRUE (tree.isConsistent()) << step;

        const auto from = position (random), to = from + length (random);
        Spans expected;
        for (const auto& s : reference)
            if (s.first < to && s.second > from)
                expected.push_back (s);
        std::sort (expected.begin(), expected.end(), [] (const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
        ASSERT_EQ (tree.findOverlapping (from, to, false), expected) << step;
    }

    const Tree copy (tree);
    EXPECT_TRUE (copy.isConsistent());
    EXPECT_EQ (copy.findOverlapping (0, 1000, true), tree.findOverlapping (0, 1000, true));
    tree.clear();
    EXPECT_EQ (tree.size(), 0u);
    EXPECT_FALSE (copy.findOverlapping (0, 1000, true).empty());
}

TEST (NoteSpanIndex, MapsTreeAnswersToNoteIndices)
{
    NoteSpanIndex spans;
    Tree tree;
    for (const auto& span : { NoteSpanIndex::Span { 0, 100 }, { 100, 200 }, { 100, 200 }, { 300, 400 } })
    {
        spans.insert (spans.size(), span);
        tree.insert (span.first, span.second);
    }

    EXPECT_EQ (spans.findNotesAt (tree, 100), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (spans.findNotesAt (tree, 150), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE (spans.findNotesAt (tree, 250).empty());

    struct Case
    {
        int64_t blick;
        int index;
    };
    for (const auto& c : { Case { -5, 0 }, Case { 50, 0 }, Case { 100, 2 }, Case { 250, 3 }, Case { 350, 3 }, Case { 999, 3 } })
    {
        SCOPED_TRACE (c.blick);
        EXPECT_EQ (spans.findIndexAt (c.blick), c.index);
    }
}
