// The order keys of a note group's live notes: among notes that compare equal (one onset, one
// duration) the keys ascend with the index, so that finding a note is a bisection however many
// notes equal it. A note placed among its equals takes a key between its neighbours'. When none
// is left between them, the keys of a few equals around it are spread out again: the fewest
// equals whose keys fill an aligned key range sparsely enough, a range that doubles until it
// does. Notes put again and again at one place (the undo of a loop of removals at one index)
// then cost a logarithmic number of keyings each, amortised, rather than a keying of every equal
// note each time the room between two keys runs out. Message thread.
#include "model/NoteGroup.h"

#include <algorithm>
#include <limits>

namespace
{
// Wide gaps, so that notes added after their equals one after another (a file, a paste) rarely
// find no key left.
constexpr uint64_t keyGap = uint64_t (1) << 32;
constexpr uint64_t firstKey = uint64_t (1) << 62;
constexpr uint64_t lastKey = std::numeric_limits<uint64_t>::max();
constexpr int keyBits = 64;
// A range of 2^level keys is spread out afresh once it holds at most (2 / 1.5)^level notes: the
// larger the range, the fuller it may be, so that a range spread out takes many notes before it
// is spread out again, and most ranges spread out are small.
constexpr double fillGrowth = 2.0 / 1.5;

bool comparesEqual (const Note& a, const Note& b)
{
    return a.getOnset() == b.getOnset() && a.getDuration() == b.getDuration();
}
} // namespace

int32_t NoteGroup::findNote (const Note& note) const
{
    makeLiveNotes();
    countIndexSteps (1);
    if (note.indexHint < notes.size() && notes[note.indexHint].get() == &note)
        return (int32_t) note.indexHint;
    const auto precedes = [this, &note] (const std::unique_ptr<Note>& held) {
        countIndexSteps (1);
        return sortsBefore (*held, note) || (! sortsBefore (note, *held) && held->orderKey < note.orderKey);
    };
    const auto found = notes.partitionPoint (precedes);
    if (found >= notes.size() || notes[found].get() != &note)
        return -1;
    note.indexHint = (uint32_t) found;
    return (int32_t) found;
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
        note.orderKey = key;
    else
        spreadKeysAround (index, before != nullptr ? low : high);
}

// The note at `index` has no key yet; a neighbour of it holds `anchor`. The equals whose keys lie
// in the aligned range of 2^level keys around the anchor stand next to each other around the
// note (the keys ascend with the index), so each wider range only walks further out.
void NoteGroup::spreadKeysAround (size_t index, uint64_t anchor) const
{
    const auto& note = *notes[index];
    auto first = index, last = index + 1;
    auto mostNotes = 1.0;
    for (int level = 1; level <= keyBits; ++level)
    {
        mostNotes *= fillGrowth;
        const auto lowestKey = level == keyBits ? 0 : anchor & ~((uint64_t (1) << level) - 1);
        const auto highestKey = level == keyBits ? lastKey : lowestKey + ((uint64_t (1) << level) - 1);
        const auto walkedFrom = last - first;
        while (first > 0 && comparesEqual (*notes[first - 1], note) && notes[first - 1]->orderKey >= lowestKey)
            --first;
        while (last < notes.size() && comparesEqual (*notes[last], note) && notes[last]->orderKey <= highestKey)
            ++last;
        countIndexSteps (last - first - walkedFrom);

        const auto count = last - first;
        if ((double) count > mostNotes && level < keyBits)
            continue;

        // Spread evenly over the range, each key in the middle of its share. Inside a round of
        // edits the notes keep the origins the round found them with, their old keys.
        const auto share = (level == keyBits ? lastKey : uint64_t (1) << level) / count;
        countIndexSteps (count);
        for (auto i = first; i < last; ++i)
        {
            if (openEditCount > 0)
                stampOrigin (*notes[i]);
            notes[i]->orderKey = lowestKey + share / 2 + (i - first) * share;
        }
        return;
    }
}

void NoteGroup::keyNotes (size_t from, size_t to) const
{
    countIndexSteps (to - from);
    auto key = firstKey;
    for (auto i = from; i < to; ++i, key += keyGap)
        notes[i]->orderKey = key;
}
