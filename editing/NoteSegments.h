// Segment lookups the automatic pitch tools share beyond NoteSegmentIterator's own.
#pragma once

#include "model/NoteSegmentIterator.h"

namespace NoteSegments
{
// The first segment that starts at or after the blick (the past-the-end segment when none).
inline NoteSegmentIterator atOrAfter (const NoteGroup& group, int64_t blick)
{
    auto it = NoteSegmentIterator::at (group, blick);
    if (it.nonEmpty && it.startBlick < blick)
        ++it;
    return it;
}

inline bool isPastEnd (const NoteSegmentIterator& it) { return it.index >= it.group->getNumNotes(); }

// Whether the note overlaps another note of its group.
inline bool overlapsAnother (const NoteGroup& group, const Note& note)
{
    const auto end = std::max (note.getOnset() + 1, note.getEnd());
    return group.readNotesInRange (note.getOnset(), end).size() > 1;
}
} // namespace NoteSegments
