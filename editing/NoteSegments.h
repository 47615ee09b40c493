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
    return group.countNotesOver (note) > 1;
}
// The live note whose published copy a tool took, as long as the note is unchanged since: a note
// deleted or edited meanwhile is not found. The copy held by the tool keeps its address from
// being reused, so no other note can pass for it. Message thread.
inline Note* findUnchanged (const NoteGroup& group, const std::shared_ptr<const Note>& published, int likelyIndex)
{
    if (published == nullptr)
        return nullptr;
    if (group.readNote (likelyIndex) == published)
        return group.getNote (likelyIndex);
    for (int i = 0; i < group.getNumNotes(); ++i)
        if (group.readNote (i) == published)
            return group.getNote (i);
    return nullptr;
}
} // namespace NoteSegments
