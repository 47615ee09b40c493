// The edit bracket of a note group: begin freezes a note's timing and snapshots it; finish
// re-sorts it, reports what changed and records one undo step.
#include "model/NoteGroup.h"

#include "model/NoteGroupActions.h"

void NoteGroup::beginNoteEdit (int index)
{
    auto* note = getNote (index);
    if (note == nullptr)
        return;

    const auto range = widenByOverlaps (published->spans[index]);
    if (openEditCount == 0)
    {
        ++editRound;
        pendingEditStart = range.first;
        pendingEditEnd = range.second;
    }
    else
    {
        pendingEditStart = std::min (pendingEditStart, range.first);
        pendingEditEnd = std::max ({ pendingEditEnd, range.second, pendingEditStart });
    }

    note->freezeTiming();
    // Begun again inside the round, it keeps the origin the round found it with.
    stampOrigin (*note);
    ++openEditCount;
    note->takeSnapshot();
}

void NoteGroup::stampOrigin (Note& note) const
{
    if (note.editOrigin.round != editRound)
        note.editOrigin = { editRound, note.getOnset(), note.getDuration(), note.orderKey };
}

// Every origin compared in a round is a key the round found: a note the round has not touched
// still holds it, and one whose key the round changes (finished somewhere, home again, or keyed
// afresh among its equals) was stamped with it first.
NoteGroup::Origin NoteGroup::originOf (const Note& note) const
{
    const auto& origin = note.editOrigin;
    if (origin.round != editRound)
        return { note.getOnset(), note.getDuration(), note.orderKey };
    return { origin.onset, origin.duration, origin.key };
}

bool NoteGroup::goesBefore (const Note& held, const Note& placed) const
{
    return sortsBefore (held, placed) || (! sortsBefore (placed, held) && originOf (held) < originOf (placed));
}

// Puts the note at `index` back at its sorted place after an edit, with its new span: by time,
// and among equal notes where the round of edits found it. A note whose place is still in order
// keeps its index: an edit that leaves the order as it was moves nothing, so a pass over every
// note by index meets each note once, and nothing is shifted. So does one that is to keep its
// index (undo and redo name it).
int NoteGroup::resort (int index, bool keepsIndex)
{
    makeLiveNotes();
    const auto& note = *notes[(size_t) index];
    const auto last = (int) notes.size() - 1;
    const auto staysInPlace = keepsIndex
                              || ((index == 0 || goesBefore (*notes[(size_t) index - 1], note))
                                  && (index == last || ! goesBefore (*notes[(size_t) index + 1], note)));
    if (! staysInPlace)
    {
        auto taken = takeOut (index);
        const auto place = (int) notes.partitionPoint ([&] (const std::unique_ptr<Note>& held) { return goesBefore (*held, note); });
        insertAt (place, std::move (taken));
        return place;
    }

    // Kept in place, it may now equal a neighbour.
    keyNoteAt ((size_t) index);
    auto& changed = publishedToChange();
    const auto oldSpan = changed.spans[index], newSpan = spanOf (note);
    if (newSpan != oldSpan)
    {
        auto& changedTree = treeToChange();
        changedTree.remove (oldSpan.first, oldSpan.second);
        changedTree.insert (newSpan.first, newSpan.second);
        changed.spans.set (index, newSpan);
    }
    changed.notes[(size_t) index] = std::make_shared<const Note> (note);
    return index;
}

int NoteGroup::finishNoteEdit (int index, int forcedIndex, bool undoable)
{
    auto* note = getNote (index);
    if (note == nullptr)
        return -1;

    const auto moved = note->hasPendingEdits();
    note->unfreezeTiming();
    const auto changes = note->compareAttributesWithSnapshot();
    auto snapshot = note->releaseSnapshot();

    int newIndex;
    std::shared_ptr<const Note> afterEdit;
    {
        const ReaderWriterLock::ScopedWrite sw (lock);
        newIndex = resort (index, forcedIndex == index);

        if (forcedIndex >= 0 && newIndex != forcedIndex)
        {
            // Only among notes that compare equal, so the span list keeps its order.
            forcedIndex = std::min (forcedIndex, (int) notes.size() - 1);
            auto& changed = publishedToChange();
            size_t liveWork = 0, copyWork = 0;
            auto live = notes.erase ((size_t) newIndex, liveWork);
            auto copy = changed.notes.erase ((size_t) newIndex, copyWork);
            liveWork += notes.insert ((size_t) forcedIndex, std::move (live));
            copyWork += changed.notes.insert ((size_t) forcedIndex, std::move (copy));
            countIndexSteps (liveWork + copyWork);
            keyNoteAt ((size_t) forcedIndex);
            newIndex = forcedIndex;
        }
        afterEdit = published->notes[(size_t) newIndex];
    }

    if (newIndex != index)
        sendEvent (std::make_unique<EventNoteIndexChange> (index, newIndex));

    if (undoable && snapshot != nullptr)
        submitAction (std::make_unique<ActionEditingFinalize> (*this, index, newIndex, std::move (snapshot), std::move (afterEdit)));
    snapshot.reset();

    if (moved)
    {
        const auto range = widenByOverlaps (published->spans[newIndex]);
        const auto pending = getPendingRange();
        if (range.first < pending.second && pending.first < range.second)
        {
            const auto start = std::min (range.first, pending.first);
            postOverlapUpdate (start, std::max ({ range.second, pending.second, start }), false);
        }
        else
        {
            postOverlapUpdate (pending.first, pending.second, false);
            postOverlapUpdate (range.first, range.second, false);
        }
    }
    else
    {
        sendEvent (std::make_unique<EventNoteAttributeFinalize> (newIndex, changes));
    }

    --openEditCount;
    return newIndex;
}

//==============================================================================
bool NoteGroup::ActionEditingFinalize::isNoOp() const
{
    const auto& b = *before;
    const auto& a = *after;
    return oldIndex == newIndex && b.lyrics == a.lyrics && b.phonemes == a.phonemes && b.accent == a.accent
           && b.musicalType == a.musicalType && b.pitch == a.pitch && b.detune == a.detune && b.onset == a.onset
           && b.duration == a.duration && b.isInstantMode() == a.isInstantMode() && b.attributes == a.attributes
           && b.systemAttributes == a.systemAttributes;
}

bool NoteGroup::ActionEditingFinalize::replay (int32_t from, const Note& state, int32_t to) const
{
    auto* group = resolveTarget<NoteGroup>();
    if (group == nullptr)
        return false;

    auto* note = group->getNote (from);
    if (note == nullptr || note->isTimingFrozen())
        return false;

    group->beginNoteEdit (from);
    const auto lyricsDiffer = note->lyrics != state.lyrics || note->phonemes != state.phonemes
                              || note->accent != state.accent || note->musicalType != state.musicalType;
    const auto modeDiffers = note->isInstantMode() != state.isInstantMode();
    const auto attributesDiffer = note->attributes != state.attributes;
    *note = state;

    note->sendRepositionEvent();
    if (lyricsDiffer)
        note->sendLyricsEditEvent();
    if (modeDiffers)
        note->sendEvent (std::make_unique<Note::EventInstantModeSwitch>());
    if (attributesDiffer)
        note->sendAttributeEditEvent();

    group->finishNoteEdit (from, to, false);
    return true;
}
