#include "model/NoteSpanIndex.h"

#include <algorithm>

int NoteSpanIndex::findIndexAt (int64_t blick) const
{
    const auto last = size() - 1;
    int lo = 0, hi = last, mid = last / 2;

    while (lo != mid)
    {
        if (blick < spans[(size_t) mid].first)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }

    if (lo >= last)
        return lo;
    return blick >= spans[(size_t) lo].second ? lo + 1 : lo;
}

std::vector<int> NoteSpanIndex::findNotesAt (const Tree& tree, int64_t blick) const
{
    return indicesOf (tree.findContaining (blick, true));
}

std::vector<int> NoteSpanIndex::findNotesAcross (const Tree& tree, int64_t blick) const
{
    return indicesOf (tree.findContaining (blick, false));
}

int NoteSpanIndex::countNotesAcrossUpToTwo (const Tree& tree, int64_t blick) const
{
    const auto first = tree.findFirstOverlapping (blick, blick, false);
    if (! first.has_value())
        return 0;
    if (*first != *tree.findLastOverlapping (blick, blick, false))
        return 2;
    // Every note across the blick has the one span: count its twins.
    const auto [from, to] = std::equal_range (spans.begin(), spans.end(), Span { first->first, first->second });
    return (int) std::min<std::ptrdiff_t> (2, to - from);
}

int NoteSpanIndex::firstStartingFrom (int64_t blick) const
{
    return (int) (std::partition_point (spans.begin(), spans.end(), [blick] (const Span& span) { return span.first < blick; }) - spans.begin());
}

std::vector<int> NoteSpanIndex::indicesOf (std::vector<Span> found) const
{
    // The tree names each stacked span once per note: the distinct spans each give one run.
    std::sort (found.begin(), found.end());
    found.erase (std::unique (found.begin(), found.end()), found.end());

    std::vector<int> indices;
    for (const auto& span : found)
    {
        const auto [first, last] = std::equal_range (spans.begin(), spans.end(), span);
        for (auto it = first; it != last; ++it)
            indices.push_back ((int) (it - spans.begin()));
    }
    return indices;
}

int NoteSpanIndex::findFirstNoteAt (const Tree& tree, int64_t blick) const
{
    const auto span = tree.findFirstOverlapping (blick, blick, true);
    if (! span.has_value())
        return -1;
    return (int) (std::lower_bound (spans.begin(), spans.end(), Span { span->first, span->second }) - spans.begin());
}

int NoteSpanIndex::findLastNoteAt (const Tree& tree, int64_t blick) const
{
    const auto span = tree.findLastOverlapping (blick, blick, true);
    if (! span.has_value())
        return -1;
    return (int) (std::upper_bound (spans.begin(), spans.end(), Span { span->first, span->second }) - spans.begin()) - 1;
}
