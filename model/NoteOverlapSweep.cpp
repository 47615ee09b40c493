#include "model/NoteOverlapSweep.h"

#include "model/Note.h"

#include <algorithm>

NoteOverlapSweep::NoteOverlapSweep (const NoteGroup& group, int firstIndex)
    : group (group), nextIndex (firstIndex), latestEndBefore (0)
{
    if (firstIndex >= 0 && firstIndex < group.getNumNotes())
        latestEndBefore = group.getLatestEndAcross (group.getNote (firstIndex)->getOnset());
}

bool NoteOverlapSweep::overlapsANeighbour (const NoteGroup& group, int index)
{
    const auto& note = *group.getNote (index);
    const auto onset = note.getOnset();
    const auto twinBefore = index > 0 && group.getNote (index - 1)->getOnset() == onset;
    const auto nextStartsInside = index + 1 < group.getNumNotes() && group.getNote (index + 1)->getOnset() < std::max (onset + 1, note.getEnd());
    return twinBefore || nextStartsInside;
}

bool NoteOverlapSweep::isOverlapped (int index)
{
    jassert (index == nextIndex);
    const auto& note = *group.getNote (index);
    const auto onset = note.getOnset(), end = std::max (onset, note.getEnd());
    // The first note's seed is the latest end across its onset, which is the onset when nothing
    // reaches over it; after it, every earlier note starts no later than this one.
    const auto reachedOver = latestEndBefore > onset;
    latestEndBefore = std::max (latestEndBefore, end);
    nextIndex = index + 1;
    return reachedOver || overlapsANeighbour (group, index);
}
