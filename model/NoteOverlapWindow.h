// Which notes of a group overlap another, asked of notes met along a walk of the group in either
// direction (a render's input, a pitch curve's segments): the group answers a window of notes
// around the one asked at a time, so that the walk costs one search of the spans' tree per window
// rather than one per note. Any thread that may read the group.
#pragma once

#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"

#include <vector>

class NoteOverlapWindow
{
public:
    explicit NoteOverlapWindow (const NoteGroup& notes) : group (notes) {}

    bool isOverlapped (int index)
    {
        if (index < first || index >= first + (int) overlapped.size())
        {
            // Onwards from the note, or back from it when the walk went back past the window.
            first = index < first ? std::max (0, index - windowNotes + 1) : index;
            overlapped = group.findOverlappedNotes (first, first + windowNotes - 1);
        }
        const auto at = index - first;
        return at >= 0 && at < (int) overlapped.size() && overlapped[(size_t) at];
    }

    // Whether the segment is a note that sings: gaps and the notes silenced by an overlap are rests.
    bool isSung (const NoteSegmentIterator& segment)
    {
        return ! segment.isGap && segment.getNote() != nullptr && ! isOverlapped (segment.index);
    }

    static constexpr int windowNotes = 64;

private:
    const NoteGroup& group;
    int first = 0;
    std::vector<bool> overlapped;
};
