#include "ui/arrangement/NoteRangeMeasure.h"

#include "model/NoteGroup.h"

#include <algorithm>

namespace
{
uint64_t notesScanned = 0;
}

uint64_t NoteRangeMeasure::getNotesScanned() noexcept
{
    return notesScanned;
}

const NoteRangeMeasure::Range& NoteRangeMeasure::get()
{
    return range.has_value() ? *range : measureAfresh();
}

const NoteRangeMeasure::Range& NoteRangeMeasure::measureAfresh()
{
    Range measured;
    int64_t sum = 0;
    const auto count = group.getNumNotes();
    for (int i = 0; i < count; ++i)
    {
        const auto* note = group.getNote (i);
        measured.highest = std::max (measured.highest, note->pitch);
        measured.lowest = std::min (measured.lowest, note->pitch);
        measured.end = std::max (measured.end, note->getOnset() + std::max<int64_t> (note->getDuration(), 0));
        sum += note->pitch;
    }
    measured.mean = count > 0 ? (int) (sum / count) : 0;
    ++scans;
    notesScanned += (uint64_t) count;
    return range.emplace (measured);
}
