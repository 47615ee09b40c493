// The order keys of a note group's live notes: among notes that compare equal (one onset, one
// duration) the keys ascend with the index, so that finding a note is a bisection however many
// notes equal it. A note placed among its equals takes a key between its neighbours'; when none
// is left between them, its run of equals is keyed afresh. Message thread.
#include "model/NoteGroup.h"

#include <algorithm>
#include <limits>

namespace
{
// Wide gaps, so that notes put back among their equals one after another (undo, redo) rarely
// find no key left between their neighbours.
constexpr uint64_t keyGap = uint64_t (1) << 32;
constexpr uint64_t firstKey = uint64_t (1) << 62;
constexpr uint64_t lastKey = std::numeric_limits<uint64_t>::max();

bool comparesEqual (const Note& a, const Note& b)
{
    return a.getOnset() == b.getOnset() && a.getDuration() == b.getDuration();
}
} // namespace

int32_t NoteGroup::findNote (const Note& note) const
{
    makeLiveNotes();
    const auto precedes = [this, &note] (const std::unique_ptr<Note>& held) {
        countIndexSteps (1);
        return sortsBefore (*held, note) || (! sortsBefore (note, *held) && held->orderKey < note.orderKey);
    };
    const auto found = notes.partitionPoint (precedes);
    return found < notes.size() && notes[found].get() == &note ? (int32_t) found : -1;
}

void NoteGroup::keyNoteAt (size_t index) const
{
    auto& note = *notes[index];
    const auto* before = index > 0 && comparesEqual (*notes[index - 1], note) ? notes[index - 1].get() : nullptr;
    const auto* after = index + 1 < notes.size() && comparesEqual (*notes[index + 1], note) ? notes[index + 1].get() : nullptr;
    countIndexSteps (1);

    const auto low = before != nullptr ? before->orderKey : 0;
    const auto high = after != nullptr ? after->orderKey : lastKey;
    auto key = firstKey;
    if (before != nullptr && after != nullptr)
        key = low + (high - low) / 2;
    else if (before != nullptr)
        key = low <= lastKey - keyGap ? low + keyGap : low + (lastKey - low) / 2;
    else if (after != nullptr)
        key = high >= keyGap ? high - keyGap : high / 2;

    if ((before == nullptr || key > low) && (after == nullptr || key < high))
    {
        note.orderKey = key;
        return;
    }

    auto first = index, last = index + 1;
    while (first > 0 && comparesEqual (*notes[first - 1], note))
        --first;
    while (last < notes.size() && comparesEqual (*notes[last], note))
        ++last;
    keyNotes (first, last);
}

void NoteGroup::keyNotes (size_t from, size_t to) const
{
    countIndexSteps (to - from);
    auto key = firstKey;
    for (auto i = from; i < to; ++i, key += keyGap)
        notes[i]->orderKey = key;
}
