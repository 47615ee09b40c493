/*
 * Each edit keeps a gap between neighbouring runs, so a lookup need check only one run before its
 * map search result to find the first one a range meets.
 */
#include "render/scheduling/ChunkRangeSet.h"

namespace LRS
{
void ChunkRangeSet::addRange (Range range)
{
    if (range.isEmpty())
        return;
    auto start = range.getStart(), end = range.getEnd();
    auto it = runs.lower_bound (start);
    if (it != runs.begin() && std::prev (it)->second >= start)
        --it; // touches or overlaps the range before: joined
    // With 0→4 and 6→9 held, adding 4 to 6 joins both into 0→9.
    while (it != runs.end() && it->first <= end)
    {
        start = std::min (start, it->first);
        end = std::max (end, it->second);
        it = runs.erase (it);
    }
    runs.emplace_hint (it, start, end);
}

void ChunkRangeSet::removeRange (Range range)
{
    if (range.isEmpty())
        return;
    auto it = runs.lower_bound (range.getStart());
    if (it != runs.begin() && std::prev (it)->second > range.getStart())
        --it;
    while (it != runs.end() && it->first < range.getEnd())
    {
        // Copied, since the erase destroys the entry.
        const auto [start, end] = *it;
        it = runs.erase (it);
        if (start < range.getStart())
            runs.emplace_hint (it, start, range.getStart());
        // The kept tail starts where the range ends, which stops the loop: removing 3 to 5 from
        // 0→10 leaves 0→3 and 5→10.
        if (end > range.getEnd())
            it = runs.emplace_hint (it, range.getEnd(), end);
    }
}

ChunkRangeSet::Runs::const_iterator ChunkRangeSet::firstMeeting (Range range) const
{
    if (range.isEmpty())
        return runs.end();
    auto it = runs.upper_bound (range.getStart());
    if (it != runs.begin() && std::prev (it)->second > range.getStart())
        --it;
    return it != runs.end() && it->first < range.getEnd() ? it : runs.end();
}

bool ChunkRangeSet::overlapsRange (Range range) const
{
    return firstMeeting (range) != runs.end();
}

// A start inside a run, past its first chunk, gives nullopt.
std::optional<int> ChunkRangeSet::endOfRangeStartingAt (int start) const
{
    if (const auto it = runs.find (start); it != runs.end())
        return it->second;
    return std::nullopt;
}
} // namespace LRS
