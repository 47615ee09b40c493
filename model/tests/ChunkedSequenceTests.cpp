#include "model/ChunkedSequence.h"

#include <gtest/gtest.h>

#include <random>

// Random insertions and removals at every kind of index, growing past many chunks and shrinking
// back to none, checked element by element against a plain vector, with the work each change
// reports bounded by one chunk and the counting tree.
TEST (ChunkedSequence, AgreesWithAVectorThroughSplitsAndMerges)
{
    std::mt19937 random (5);
    ChunkedSequence<int> sequence;
    std::vector<int> expected;
    int next = 0;
    size_t mostWork = 0;

    const auto check = [&] {
        ASSERT_EQ (sequence.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ (sequence[i], expected[i]) << i;
        std::vector<int> visited;
        sequence.visitFrom (expected.size() / 3, [&] (int v) { visited.push_back (v); return true; });
        ASSERT_TRUE (std::equal (visited.begin(), visited.end(), expected.begin() + (std::ptrdiff_t) (expected.size() / 3), expected.end()));
    };

    // Grow to a few thousand with insertions biased to one end, then to the middle, then shrink.
    for (const auto phase : { 0, 1, 2, 3 })
    {
        SCOPED_TRACE (phase);
        const auto steps = phase == 3 ? (int) expected.size() : 3000;
        for (int step = 0; step < steps; ++step)
        {
            const auto size = expected.size();
            const bool removing = phase == 3 ? size > 0 : (phase == 2 && random() % 3 == 0 && size > 0);
            size_t index = 0;
            switch (phase)
            {
                case 0: index = size; break;
                case 1: index = size / 2; break;
                default: index = size == 0 ? 0 : random() % (removing ? size : size + 1); break;
            }
            size_t work = 0;
            if (removing)
            {
                ASSERT_EQ (sequence.erase (index, work), expected[index]);
                expected.erase (expected.begin() + (std::ptrdiff_t) index);
            }
            else
            {
                work = sequence.insert (index, next);
                expected.insert (expected.begin() + (std::ptrdiff_t) index, next++);
            }
            mostWork = std::max (mostWork, work);
            if (step % 97 == 0)
                check();
        }
        check();
    }
    EXPECT_TRUE (sequence.empty());
    // A change moves one chunk's elements (two when merging) and, now and then, counts the chunks.
    EXPECT_LE (mostWork, 3 * ChunkedSequence<int>::chunkCapacity + 64);
}

TEST (ChunkedSequence, FindsTheEndOfAPrefixAndTakesAWholeList)
{
    ChunkedSequence<int> sequence;
    EXPECT_EQ (sequence.partitionPoint ([] (int) { return true; }), 0u);

    std::vector<int> values (1000);
    for (int i = 0; i < 1000; ++i)
        values[(size_t) i] = i / 3;
    sequence.assign (values);
    for (const int limit : { -1, 0, 1, 150, 332, 333, 400 })
    {
        SCOPED_TRACE (limit);
        const auto expected = (size_t) (std::partition_point (values.begin(), values.end(), [limit] (int v) { return v < limit; }) - values.begin());
        EXPECT_EQ (sequence.partitionPoint ([limit] (int v) { return v < limit; }), expected);
    }
    EXPECT_EQ (sequence.release(), values);
    EXPECT_TRUE (sequence.empty());
}

// Chunks that shrink merge into their neighbour; a merge that overfills it splits it again, so
// that no chunk grows past its capacity however many merges it takes in.
TEST (ChunkedSequence, AChunkThatTakesInMergesStaysWithinItsCapacity)
{
    constexpr auto capacity = ChunkedSequence<int>::chunkCapacity;
    ChunkedSequence<int> sequence;
    // Appended, the elements fill chunks of half the capacity; the first is then filled up.
    for (int i = 0; i < 4000; ++i)
        sequence.insert (sequence.size(), i);
    for (size_t i = 0; i < capacity / 2; ++i)
        sequence.insert (0, -1);
    // The chunks after the first shrink one by one and merge into it.
    size_t work = 0;
    for (int i = 0; i < 3000; ++i)
        sequence.erase (capacity, work);

    EXPECT_LE (sequence.insert (0, -2), capacity + 64);
}

// The last element taken out leaves no empty chunk behind, which a search would read.
TEST (ChunkedSequence, ASequenceEmptiedByErasingIsSearchedAsEmpty)
{
    ChunkedSequence<int> sequence;
    sequence.insert (0, 7);
    size_t work = 0;
    EXPECT_EQ (sequence.erase (0, work), 7);
    EXPECT_EQ (sequence.partitionPoint ([] (int) { return true; }), 0u);
    sequence.insert (0, 8);
    EXPECT_EQ (sequence.partitionPoint ([] (int) { return true; }), 1u);
    EXPECT_EQ (sequence[0], 8);
}
