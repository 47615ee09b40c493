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
    // The tree names each stacked span once per note: the distinct spans each give one run.
    auto wanted = tree.findContaining (blick, true);
    std::sort (wanted.begin(), wanted.end());
    wanted.erase (std::unique (wanted.begin(), wanted.end()), wanted.end());

    std::vector<int> indices;
    for (const auto& span : wanted)
    {
        const auto [first, last] = std::equal_range (spans.begin(), spans.end(), Span { span.first, span.second });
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
