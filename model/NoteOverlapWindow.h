// Which notes of a group overlap another, asked of notes met along a walk of the group in either
// direction (a render's input, a pitch curve's segments): the group answers a window of notes
// around the one asked at a time, so that the walk costs one search of the spans' tree per window
// rather than one per note. A walk that turns back, or a second walk over the same notes (the
// answer to a render job's request walks back to its phrase's start, then on, then its pitch
// curve walks the same notes again), finds what it already read: the window grows by a window
// at either side as the walks reach past it, up to a few windows, and starts afresh where a walk
// jumps away. Any thread that may read the group, while it does not change.
#pragma once

#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"

#include <algorithm>
#include <deque>

class NoteOverlapWindow
{
public:
    explicit NoteOverlapWindow (const NoteGroup& notes) : group (notes) {}

    bool isOverlapped (int index)
    {
        if (index < 0)
            return false;
        const auto end = first + (int) overlapped.size();
        if (overlapped.empty() || index < first - windowNotes || index >= end + windowNotes)
        {
            // Onwards from the note, or back from it when the walk went back past the window.
            first = ! overlapped.empty() && index < first ? std::max (0, index - windowNotes + 1) : index;
            const auto read = group.findOverlappedNotes (first, first + windowNotes - 1);
            overlapped.assign (read.begin(), read.end());
        }
        else if (index < first)
        {
            const auto start = std::max (0, first - windowNotes);
            const auto read = group.findOverlappedNotes (start, first - 1);
            overlapped.insert (overlapped.begin(), read.begin(), read.end());
            first = start;
            if (overlapped.size() > (size_t) keptNotes)
                overlapped.resize ((size_t) keptNotes);
        }
        else if (index >= end)
        {
            const auto read = group.findOverlappedNotes (end, end + windowNotes - 1);
            overlapped.insert (overlapped.end(), read.begin(), read.end());
            if (const auto surplus = (int) overlapped.size() - keptNotes; surplus > 0)
            {
                overlapped.erase (overlapped.begin(), overlapped.begin() + surplus);
                first += surplus;
            }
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
    // The most notes kept: a long walk holds the last few windows it read, not the whole group.
    static constexpr int keptNotes = 4 * windowNotes;

private:
    const NoteGroup& group;
    int first = 0;
    std::deque<bool> overlapped;
};
