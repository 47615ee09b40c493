#include "model/NoteSpanIndex.h"

#include <algorithm>

int NoteSpanIndex::lowerBound (const Span& span) const
{
    return (int) spans.partitionPoint ([&span] (const Span& s) { return s < span; });
}

int NoteSpanIndex::upperBound (const Span& span) const
{
    return (int) spans.partitionPoint ([&span] (const Span& s) { return ! (span < s); });
}

int NoteSpanIndex::findIndexAt (int64_t blick) const
{
    // The last span starting at or before the blick, kept below the last index (the last span is
    // reached as the next one), or the first when none does.
    const auto last = size() - 1;
    if (last <= 0)
        return 0;
    const auto startingAtOrBefore = (int) spans.partitionPoint ([blick] (const Span& span) { return span.first <= blick; });
    const auto lo = std::clamp (startingAtOrBefore - 1, 0, last - 1);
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
    return std::min (2, upperBound (*first) - lowerBound (*first));
}

int NoteSpanIndex::firstStartingFrom (int64_t blick) const
{
    return (int) spans.partitionPoint ([blick] (const Span& span) { return span.first < blick; });
}

std::vector<int> NoteSpanIndex::indicesOf (std::vector<Span> found) const
{
    // The tree names each stacked span once per note: the distinct spans each give one run.
    std::sort (found.begin(), found.end());
    found.erase (std::unique (found.begin(), found.end()), found.end());

    std::vector<int> indices;
    for (const auto& span : found)
    {
        const auto first = lowerBound (span), last = upperBound (span);
        for (auto index = first; index < last; ++index)
            indices.push_back (index);
    }
    return indices;
}

int NoteSpanIndex::findFirstNoteAt (const Tree& tree, int64_t blick) const
{
    const auto span = tree.findFirstOverlapping (blick, blick, true);
    if (! span.has_value())
        return -1;
    return lowerBound (Span { span->first, span->second });
}

int NoteSpanIndex::findLastNoteAt (const Tree& tree, int64_t blick) const
{
    const auto span = tree.findLastOverlapping (blick, blick, true);
    if (! span.has_value())
        return -1;
    return upperBound (Span { span->first, span->second }) - 1;
}
