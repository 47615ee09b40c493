// Which notes of a group another note overlaps, asked of consecutive notes in note order: the
// answer countNotesOver (note) != 1 gives, for a walk over a long run of touching notes at the
// cost of the walk, not a search of the spans' tree for every note.
//
// A note is overlapped when a note of its onset sits before it, the next note starts before its
// span (made one blick long when shorter) ends, or a note starting before it reaches past its
// onset. The last is followed as the latest end so far, seeded at the walk's first note by one
// search for the notes reaching across its onset.
#pragma once

#include "model/NoteGroup.h"

class NoteOverlapSweep
{
public:
    // Message thread: reads the group's notes from the given index on.
    NoteOverlapSweep (const NoteGroup& group, int firstIndex);

    // Indices are asked in ascending order, each once, starting at the first index.
    bool isOverlapped (int index);

    // The part of the answer its neighbours give alone: a note of its onset sits before it, or
    // the next note starts inside it. Any index; no search.
    static bool overlapsANeighbour (const NoteGroup& group, int index);

private:
    const NoteGroup& group;
    int nextIndex;
    int64_t latestEndBefore;
};
