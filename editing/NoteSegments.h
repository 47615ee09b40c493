// Lookups in a note group that the automatic pitch tools share beyond NoteSegmentIterator's own.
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
// The live note a tool remembered, found by identity: the pointer is only compared, never
// dereferenced, so a note deleted meanwhile is simply not found. Message thread.
inline Note* findByIdentity (const NoteGroup& group, const Note* remembered, int likelyIndex)
{
    if (remembered == nullptr)
        return nullptr;
    if (group.getNote (likelyIndex) == remembered)
        return group.getNote (likelyIndex);
    for (int i = 0; i < group.getNumNotes(); ++i)
        if (group.getNote (i) == remembered)
            return group.getNote (i);
    return nullptr;
}
} // namespace NoteSegments
