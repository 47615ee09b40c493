// The spans of a note group's notes in note order, one (start, stop) pair per note, and the
// searches that map interval-tree answers back to note indices. Note order keeps the pairs
// ascending (by start, then stop), so a span's twins lie side by side and are found by bisection.
// Kept in chunks, so that a span comes or goes at any index without shifting the others.
// Guarded by the group's lock.
#pragma once

#include "model/ChunkedSequence.h"
#include "model/IntervalTree.h"

#include <cstdint>
#include <utility>
#include <vector>

class NoteSpanIndex
{
public:
    using Span = std::pair<int64_t, int64_t>;
    using Tree = Intervals::IntervalTree<long, unsigned long>;

    int size() const noexcept { return (int) spans.size(); }
    const Span& operator[] (int index) const { return spans[(size_t) index]; }
    // Visits the spans from the index on, in order, while the visit returns true: one descent of
    // the chunks' counts, where each look-up by index is one.
    template <typename Visit>
    void visitFrom (int index, Visit&& visit) const
    {
        spans.visitFrom ((size_t) index, std::forward<Visit> (visit));
    }

    // Each change returns the work it took (spans moved or counted over).
    size_t insert (int index, Span span) { return spans.insert ((size_t) index, span); }
    size_t erase (int index)
    {
        size_t work = 0;
        spans.erase ((size_t) index, work);
        return work;
    }
    void set (int index, Span span) { spans[(size_t) index] = span; }
    void assign (std::vector<Span> all) { spans.assign (std::move (all)); }
    void clear() { spans.clear(); }

    // The index of the span holding the blick, or of the next one when the blick lies at or after
    // the end of the span the search lands on; never above size() - 1, and 0 when empty.
    int findIndexAt (int64_t blick) const;

    // Ascending indices of the notes whose spans contain the blick, ends included.
    std::vector<int> findNotesAt (const Tree& tree, int64_t blick) const;

    // Ascending indices of the notes that start before the blick and end after it.
    std::vector<int> findNotesAcross (const Tree& tree, int64_t blick) const;
    // How many of those there are, counted up to two, without listing them.
    int countNotesAcrossUpToTwo (const Tree& tree, int64_t blick) const;
    // The index of the first span starting at or after the blick; size() when none does.
    int firstStartingFrom (int64_t blick) const;

    // The lowest and the highest of those indices, -1 when none; found without listing them, so
    // that notes stacked on one span cost no more than one note.
    int findFirstNoteAt (const Tree& tree, int64_t blick) const;
    int findLastNoteAt (const Tree& tree, int64_t blick) const;

private:
    // The notes of the spans the tree gave (once per stored span), in ascending order.
    std::vector<int> indicesOf (std::vector<Span> found) const;
    // The indices of the first span not below, and of the first span above, the given one.
    int lowerBound (const Span& span) const;
    int upperBound (const Span& span) const;

    ChunkedSequence<Span> spans;
};
