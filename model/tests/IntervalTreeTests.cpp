/*
 * Tests a tree that stores spans and finds those that overlap, contain or lie within a range, and
 * an index that turns such answers into note positions. The tree knows spans but not note numbers,
 * so the two must be filled with the same spans, and the index in note order. Small hand-made
 * cases fix the rules at the edges, and random runs compare the results with plain list scans. A
 * bound type that counts its own use checks how the cost grows when many spans are identical.
 */
#include "model/IntervalTree.h"
#include "model/NoteSpanIndex.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using Tree = Intervals::IntervalTree<long, unsigned long>;
using Spans = std::vector<Tree::Span>;

TEST (IntervalTree, EmptyTreesFindNothing)
{
    const Tree tree;
    EXPECT_TRUE (tree.findOverlapping (0, 100, false).empty());
    EXPECT_TRUE (tree.findContaining (5, true).empty());
    EXPECT_TRUE (tree.findContained (0, 100, true).empty());
    // With no notes the answer is still 0, so a caller cannot take it as proof that a note exists.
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
    // Exclusive overlap means first < to and second > from. For 100 to 200 that drops [0, 100],
    // since 100 > 100 fails, and keeps [150, 150]. Queried at 150 to 150, the zero-length span
    // does not match even itself. Query bounds may come reversed, as in the first case.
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
    // Inclusive containment takes in [100, 200], which touches the lower bound, besides [150,
    // 150]; [300, 400] reaches out too far.
    EXPECT_EQ (tree.findContained (300, 100, true).size(), 2u);
}

TEST (IntervalTree, DuplicatesAreStoredAndRemovedOneByOne)
{
    Tree tree;
    tree.insert (10, 20);
    tree.insert (10, 20);
    tree.insert (10, 50);
    tree.insert (10, 30);
    // Results are ordered by start, and among equal starts the longer span comes first.
    EXPECT_EQ (tree.findOverlapping (0, 100, false), (Spans { { 10, 50 }, { 10, 30 }, { 10, 20 }, { 10, 20 } }));
    const auto contained = tree.findContained (10, 20, true);
    ASSERT_EQ (contained.size(), 2u);
    // An odd sum shows that the twins carry different ordinals, without fixing which of them is
    // returned first.
    EXPECT_EQ (contained[0].ordinal + contained[1].ordinal, 3u);

    // Both bounds must match a stored span; otherwise the removal changes nothing.
    tree.remove (10, 99); // never stored
    tree.remove (11, 20);
    EXPECT_EQ (tree.size(), 4u);
    // Each call takes out one twin only, and reversed bounds find the second.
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
        // About two steps in three insert, so the tree grows to around a thousand spans while
        // removals still keep rebalancing it.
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
            // The tree goes first, because erasing from the list invalidates the iterator the
            // bounds are read from.
            tree.remove (victim->first, victim->second);
            reference.erase (victim);
        }
        ASSERT_TRUE (tree.isConsistent()) << step;

        const auto from = position (random), to = from + length (random);
        Spans expected;
        for (const auto& s : reference)
            if (s.first < to && s.second > from)
                expected.push_back (s);
        // Puts the scan into the tree's order; spans that compare equal here are identical, so
        // their mutual order does not matter.
        std::sort (expected.begin(), expected.end(), [] (const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second > b.second; });
        ASSERT_EQ (tree.findOverlapping (from, to, false), expected) << step;

        // The first, last and hull searches agree with the list, exclusive and inclusive.
        for (const bool inclusive : { false, true })
        {
            Spans overlapping;
            for (const auto& s : reference)
                if (inclusive ? s.first <= to && s.second >= from : s.first < to && s.second > from)
                    overlapping.push_back (s);
            std::optional<Tree::Span> first, last, hull;
            if (! overlapping.empty())
            {
                first = *std::min_element (overlapping.begin(), overlapping.end());
                last = *std::max_element (overlapping.begin(), overlapping.end());
                // The hull needs its own search for the greatest end, as the last span to start
                // need not end last: [0, 10], [5, 60] and [7, 20] have the hull [0, 60].
                hull = Tree::Span { first->first, std::max_element (overlapping.begin(), overlapping.end(), [] (const auto& a, const auto& b) { return a.second < b.second; })->second };
            }
            ASSERT_EQ (tree.findFirstOverlapping (from, to, inclusive), first) << step;
            ASSERT_EQ (tree.findLastOverlapping (from, to, inclusive), last) << step;
            ASSERT_EQ (tree.findOverlapHull (from, to, inclusive), hull) << step;
        }
    }

    const Tree copy (tree);
    EXPECT_TRUE (copy.isConsistent());
    EXPECT_EQ (copy.findOverlapping (0, 1000, true), tree.findOverlapping (0, 1000, true));
    // Clearing the original must not reach the copy, which shows that they share no nodes.
    tree.clear();
    EXPECT_EQ (tree.size(), 0u);
    EXPECT_FALSE (copy.findOverlapping (0, 1000, true).empty());
}

namespace
{
// A bound that counts what the tree does with it: comparisons and copies (shifting an entry
// copies it), the work of its searches and changes whatever the machine.
struct CountedBound
{
    // Shared by all bounds, so it has to be set to 0 right before each stretch that is measured.
    static inline uint64_t work = 0;

    CountedBound() = default;
    // Implicit, so plain numbers can be passed to the tree; making a bound from a number is not
    // counted as work.
    CountedBound (long v) : value (v) {}
    CountedBound (const CountedBound& other) : value (other.value) { ++work; }
    CountedBound& operator= (const CountedBound& other)
    {
        value = other.value;
        ++work;
        return *this;
    }

    // The three comparisons below go through this one, so each of them counts once.
    friend bool operator< (const CountedBound& a, const CountedBound& b) { return ++work, a.value < b.value; }
    friend bool operator> (const CountedBound& a, const CountedBound& b) { return b < a; }
    friend bool operator<= (const CountedBound& a, const CountedBound& b) { return ! (b < a); }
    friend bool operator>= (const CountedBound& a, const CountedBound& b) { return ! (a < b); }
    friend bool operator== (const CountedBound& a, const CountedBound& b) { return ++work, a.value == b.value; }

    long value = 0;
};

using CountedTree = Intervals::IntervalTree<CountedBound, unsigned long>;

// The work of stacking `notes` spans on one span among a few others, and of the searches a note
// group makes when one more is added there.
std::pair<uint64_t, uint64_t> workWithStackedSpans (int notes)
{
    CountedTree tree;
    // Neighbours overlap, since each span is 800 long and the starts are 500 apart. One of them,
    // [1000, 1800], starts where the stack will but ends earlier.
    for (long i = 0; i < 10; ++i)
        tree.insert (i * 500, i * 500 + 800);

    // Leaves the set-up out of the count; the second reset separates the insertions from the
    // searches.
    CountedBound::work = 0;
    for (int i = 0; i < notes; ++i)
        tree.insert (1000, 2000);
    const auto inserting = CountedBound::work;

    CountedBound::work = 0;
    // Time 1500 lies inside every stacked span, so a search that visited all matches would grow
    // with the stack.
    tree.findFirstOverlapping (1500, 1500, true);
    tree.findLastOverlapping (1500, 1500, true);
    tree.findOverlapHull (1000, 2000, false);
    tree.remove (1000, 2000);
    return { inserting, CountedBound::work };
}
} // namespace

// Stacked spans share one node: adding one is appended there, and the searches that need only
// the first, the last or the hull of what overlaps do not visit them all.
TEST (IntervalTree, StackedSpansCostNoMoreThanSpreadOnes)
{
    // Two sizes are compared with each other instead of with fixed numbers, so a change in the
    // tree's constant costs does not fail the test.
    const auto [smallInsert, smallSearch] = workWithStackedSpans (1000);
    const auto [largeInsert, largeSearch] = workWithStackedSpans (16000);
    EXPECT_LT (largeInsert, smallInsert * 32); // 16 times the spans: linear work and then some, not 256 times
    EXPECT_LT (largeSearch, smallSearch * 2);  // logarithmic
}

TEST (NoteSpanIndex, MapsTreeAnswersToNoteIndices)
{
    NoteSpanIndex spans;
    Tree tree;
    for (const auto& span : { NoteSpanIndex::Span { 0, 100 }, { 100, 200 }, { 100, 200 }, { 300, 400 } })
    {
        // Inserting at the current size appends, which makes a span's position here its note
        // index.
        spans.insert (spans.size(), span);
        tree.insert (span.first, span.second);
    }

    // Both ends of a span count: at 100 the first note ends and the twins begin, so all three are
    // found.
    EXPECT_EQ (spans.findNotesAt (tree, 100), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (spans.findNotesAt (tree, 150), (std::vector<int> { 1, 2 }));
    EXPECT_TRUE (spans.findNotesAt (tree, 250).empty());

    struct Case
    {
        int64_t blick;
        int index;
    };
    // On twins the last index wins, so 100 gives 2. In the gap at 250 the next note is taken, and
    // times outside the notes go to the first or the last one.
    for (const auto& c : { Case { -5, 0 }, Case { 50, 0 }, Case { 100, 2 }, Case { 250, 3 }, Case { 350, 3 }, Case { 999, 3 } })
    {
        SCOPED_TRACE (c.blick);
        EXPECT_EQ (spans.findIndexAt (c.blick), c.index);
    }
}

// Spans in note order with many twins and zero-length ones, every blick of the range checked
// against a scan of the list.
TEST (NoteSpanIndex, StackedSpansMapToEveryIndexOnceInOrder)
{
    std::mt19937 random (11);
    std::uniform_int_distribution<long> position (0, 40), length (0, 3);
    // There are only 41 starts and 4 lengths, 164 different spans, so 400 draws are certain to
    // contain twins.
    std::vector<NoteSpanIndex::Span> sorted (400);
    for (auto& span : sorted)
    {
        const auto start = position (random) * 10;
        span = { start, start + length (random) * 10 };
    }
    std::sort (sorted.begin(), sorted.end());

    NoteSpanIndex spans;
    Tree tree;
    for (const auto& span : sorted)
    {
        spans.insert (spans.size(), span);
        tree.insert (span.first, span.second);
    }

    // Spans end at 430 at the latest, so the range also covers times before and after all of them.
    for (int64_t blick = -5; blick <= 440; ++blick)
    {
        std::vector<int> expected;
        for (int i = 0; i < (int) sorted.size(); ++i)
            if (sorted[(size_t) i].first <= blick && blick <= sorted[(size_t) i].second)
                expected.push_back (i);
        ASSERT_EQ (spans.findNotesAt (tree, blick), expected) << blick;
        // When no span holds the time, the first and last searches answer -1, unlike findIndexAt,
        // which names a neighbour.
        EXPECT_EQ (spans.findFirstNoteAt (tree, blick), expected.empty() ? -1 : expected.front()) << blick;
        EXPECT_EQ (spans.findLastNoteAt (tree, blick), expected.empty() ? -1 : expected.back()) << blick;
    }
}
