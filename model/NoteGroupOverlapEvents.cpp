// How a note group tells listeners that overlaps may have changed: at once for a lone edit, and
// once per compound change for an edit of many notes, so that what listeners redo per change
// follows the span that changed rather than the number of notes in it.
#include "model/NoteGroup.h"

#include "model/CompoundChange.h"

#include <algorithm>

void NoteGroup::postOverlapUpdate (int64_t start, int64_t end, bool preferNextAtEnd)
{
    auto& held = *heldOverlap;
    if (held.held)
    {
        held.start = std::min (held.start, start);
        held.end = std::max (held.end, end);
        held.preferNextAtEnd = held.preferNextAtEnd || preferNextAtEnd;
        return;
    }
    if (! CompoundChange::isOpen())
    {
        const auto first = firstIndexAt (start, false);
        const auto last = lastIndexAt (end - 1, preferNextAtEnd);
        sendEvent (std::make_unique<EventOverlapStatusUpdate> (first, last, start, end));
        return;
    }
    held = { true, preferNextAtEnd, start, end };
    CompoundChange::whenWhole ([this, alive = std::weak_ptr<HeldOverlap> (heldOverlap)] {
        if (alive.lock() != nullptr)
            postHeldOverlapUpdate();
    });
}

// The indices are looked up now: notes added or removed later in the change have moved them.
void NoteGroup::postHeldOverlapUpdate()
{
    const auto held = *heldOverlap;
    *heldOverlap = {};
    postOverlapUpdate (held.start, held.end, held.preferNextAtEnd);
}
