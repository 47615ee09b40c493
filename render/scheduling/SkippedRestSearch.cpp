#include "render/scheduling/SkippedRestSearch.h"

#include <tuple>

namespace LRS
{
namespace
{
// Segment order: the rest before note i comes before note i.
bool comesBefore (const NoteSegmentIterator& a, const NoteSegmentIterator& b)
{
    return std::tuple (a.index, ! a.isGap) < std::tuple (b.index, ! b.isGap);
}
} // namespace

SkippedRestSearch::SkippedRestSearch (const NoteGroup* g, IsSkipped skipped) : group (g), isSkipped (std::move (skipped))
{
}

std::optional<NoteSegmentIterator> SkippedRestSearch::from (int64_t blick)
{
    if (group == nullptr)
        return std::nullopt;
    auto segment = NoteSegmentIterator::at (*group, blick);
    // A segment between the last search's start and what it found has the same answer.
    if (last.has_value() && ! comesBefore (segment, last->start) && (! last->found.has_value() || ! comesBefore (*last->found, segment)))
        return last->found;

    last = Searched { segment, std::nullopt };
    for (const auto end = NoteSegmentIterator::end (*group); segment != end; ++segment)
    {
        ++segmentsWalked;
        if (segment.isGap && isSkipped (segment))
        {
            last->found = segment;
            break;
        }
    }
    return last->found;
}
} // namespace LRS
