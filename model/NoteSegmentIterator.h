// Walks a note group as alternating rests and notes: the gap before each note, then the note.
// Reads the group through its thread-safe reads, so it may run on any thread; its bounds
// describe the group as it was at the last update, and notes under an open edit are seen as
// they were before it.
#pragma once

#include "model/NoteGroup.h"

class NoteSegmentIterator
{
public:
    NoteSegmentIterator (const NoteGroup& group, int index, bool isGap);

    static NoteSegmentIterator begin (const NoteGroup& group);
    static NoteSegmentIterator end (const NoteGroup& group);
    // The segment holding the blick, preferring the first (at) or last (lastAt) of overlapping notes.
    static NoteSegmentIterator at (const NoteGroup& group, int64_t blick);
    static NoteSegmentIterator lastAt (const NoteGroup& group, int64_t blick);

    NoteSegmentIterator& operator++();
    NoteSegmentIterator& operator--();
    bool operator== (const NoteSegmentIterator& other) const noexcept
    {
        return group == other.group && index == other.index && isGap == other.isGap;
    }
    bool operator!= (const NoteSegmentIterator& other) const noexcept { return ! operator== (other); }

    // The note at the index (for a gap, the note that follows it), or null at an empty position.
    std::shared_ptr<const Note> getNote() const;
    // Where the notes before this segment's note (for a gap, the note after it) reach: how far a
    // walk from the group's start has got on arriving here, lowest() before the first note. A
    // walk that begins here clips overlapped time as that walk did.
    int64_t getReachBefore() const;
    void update();

    int index;
    bool isGap;
    bool nonEmpty = false;
    int64_t startBlick = 0; // bounds of the segment
    int64_t endBlick = 0;
    bool isRest = false;
    const NoteGroup* group;

private:
    void stepForward();
    void stepBack();
};
