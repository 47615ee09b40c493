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
    std::vector<int> indices;
    const auto n = size();

    for (const auto& span : tree.findContaining (blick, true))
    {
        const Span wanted { span.first, span.second };
        const auto j = findIndexAt (wanted.first);

        for (auto i = j; i >= 0 && i < n && spans[(size_t) i].first == wanted.first; --i)
            if (spans[(size_t) i] == wanted)
                indices.push_back (i);
        for (auto i = j + 1; i < n && spans[(size_t) i].first == wanted.first; ++i)
            if (spans[(size_t) i] == wanted)
                indices.push_back (i);
    }

    std::sort (indices.begin(), indices.end());
    indices.erase (std::unique (indices.begin(), indices.end()), indices.end());
    return indices;
}
