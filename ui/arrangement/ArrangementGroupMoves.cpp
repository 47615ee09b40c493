/*
 * Moves the selected group references in time or to another track. A drag in time calls
 * beginEdits() once, moveBy() for each movement and finishEdits() at the end. The snapshot held by
 * an open edit keeps the offset from before the drag, from which each movement is counted.
 */
#include "ui/arrangement/ArrangementGroupMoves.h"

#include "editing/ArrangementSelectionState.h"
#include "model/Track.h"
#include "ui/toolkit/CoordinateState.h"

namespace ArrangementGroupMoves
{
void beginEdits (ArrangementSelectionState& selection)
{
    // References with a snapshot are passed over, so a repeated call keeps their original offsets.
    for (auto* reference : selection.getSelectedGroupReferences())
        if (auto* track = reference->getTrack(); track != nullptr && reference->getEditSnapshot() == nullptr)
            track->beginGroupReferenceEdit (reference->getIndexInParent());
}

void moveBy (ArrangementSelectionState& selection, int64_t delta, const CoordinateState& snapping)
{
    for (auto* reference : selection.getSelectedGroupReferences())
        if (const auto* committed = reference->getEditSnapshot())
        {
            // Counted from the committed offset, not the current one, so deltas do not add up:
            // from 100, deltas of 30 and then 50 give 130 and then 150 before snapping.
            const auto offset = snapping.snap (committed->blickOffset + delta);
            // While snapping holds a reference in place, no event is sent.
            if (offset == reference->blickOffset)
                continue;
            reference->blickOffset = offset;
            reference->sendRepositionEvent (false);
        }
}

void finishEdits (ArrangementSelectionState& selection)
{
    // Clearing finishes the open edits; the same references are selected again afterwards.
    const auto selected = selection.getSelectedGroupReferences();
    // The list above is a copy, so it still names the references once the selection is cleared.
    selection.clearAll (true);
    for (auto* reference : selected)
        selection.selectGroup (reference);
}

void moveToTrack (ArrangementSelectionState& selection, Track& target)
{
    if (isInstrumental (&target))
        return;
    for (auto* reference : selection.getSelectedGroupReferences())
    {
        auto* source = reference->getTrack();
        // A main reference stays with its track, and one already on the target needs no move.
        if (source == nullptr || source == &target || reference->isMain || isInstrumental (source))
            continue;
        target.addGroupReference (source->detachGroupReference (reference->getIndexInParent(), true), 0, true);
        // The detach took it out of the selection with the rest of its old track's references.
        selection.selectGroup (reference);
    }
}

// The track's main reference decides for the whole track; null counts as not instrumental.
bool isInstrumental (const Track* track) { return track != nullptr && track->mainRef.isInstrumental; }
} // namespace ArrangementGroupMoves
