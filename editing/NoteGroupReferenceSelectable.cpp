/*
 * Keeps the selection of group references and carries out the edits made on it: dragging,
 * transposing, snapping, moving to another track, disbanding and deleting. selectedGroups holds
 * the order of selection and groupSet answers membership, so both change together before listeners
 * are notified. A drag runs from beginDrag through moveDrag calls to finishEdits, or to a clearing
 * that finishes edits; the other edits open and close by themselves. Event handlers can change the
 * selection during an edit, so the editing loops go over a copy.
 */
#include "editing/NoteGroupReferenceSelectable.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "editing/viewmodels/CoordinateState.h"

#include <algorithm>

namespace
{
// An edit snapshot on the reference marks an open edit. Returns true only when there was one and
// it has been finished here.
bool finishOpenReferenceEdit (NoteGroupReference* reference)
{
    auto* track = reference->getTrack();
    if (track == nullptr || reference->getEditSnapshot() == nullptr)
        return false;
    track->finishGroupReferenceEdit (reference->getIndexInParent(), -1, true);
    return true;
}

int indexOfTrack (const Project& project, const Track* track)
{
    for (int i = 0; i < project.getNumTracks(); ++i)
        if (project.getTrack (i) == track)
            return i;
    return -1;
}

bool overlapsSpan (const NoteGroupReference& r, int64_t start, int64_t end)
{
    // A reference whose end lies before its onset counts as empty at its onset. An empty one at 50
    // overlaps the span 0 to 100, but one at 0 does not, because 0 > 0 fails.
    return r.getOnset() < end && std::max (r.getEnd(), r.getOnset()) > start;
}
} // namespace

void NoteGroupReferenceSelectable::selectGroup (NoteGroupReference* reference)
{
    if (reference == nullptr || isGroupSelected (reference))
        return;
    addToSelection (reference);
}

// Does not look for duplicates: callers check isGroupSelected first, otherwise the vector would
// hold the reference twice while the set holds it once.
void NoteGroupReferenceSelectable::addToSelection (NoteGroupReference* reference)
{
    selectedGroups.push_back (reference);
    groupSet.insert (reference);
    notifySelectionChanged (std::make_unique<EventGroupSelection> (reference, true, false));
}

// The reference leaves the selection before its edit is finished, so handlers of that edit already
// find it unselected. Returns whether an open edit was finished, not whether anything was
// unselected.
bool NoteGroupReferenceSelectable::unselectGroup (NoteGroupReference* reference, bool leaveEditOpen)
{
    if (! isGroupSelected (reference))
        return false;
    selectedGroups.erase (std::remove (selectedGroups.begin(), selectedGroups.end(), reference), selectedGroups.end());
    groupSet.erase (reference);
    const auto finished = ! leaveEditOpen && finishOpenReferenceEdit (reference);
    notifySelectionChanged (std::make_unique<EventGroupSelection> (reference, false, leaveEditOpen));
    return finished;
}

bool NoteGroupReferenceSelectable::clearGroups (bool finishEdits)
{
    bool finished = false;
    // The call stands left of `||` so that it runs for each reference; the other way round, the
    // first finished edit would leave the rest open.
    if (finishEdits)
        for (auto* reference : selectedGroups)
            finished = finishOpenReferenceEdit (reference) || finished;
    if (! selectedGroups.empty()) // cleared once per note of a change of many notes: see clearNotes
    {
        selectedGroups.clear();
        groupSet.clear();
    }
    notifySelectionChanged (std::make_unique<EventClearGroups>());
    return finished;
}

void NoteGroupReferenceSelectable::finishEdits()
{
    for (auto* reference : selectedGroups)
        finishOpenReferenceEdit (reference);
}

bool NoteGroupReferenceSelectable::hasUnfinishedGroupEdits() const
{
    return std::any_of (selectedGroups.begin(), selectedGroups.end(), [] (const NoteGroupReference* r) { return r->getEditSnapshot() != nullptr; });
}

void NoteGroupReferenceSelectable::selectGroupsBetween (NoteGroupReference* target)
{
    auto* project = target != nullptr ? target->getProject() : nullptr;
    if (selectedGroups.empty() || project == nullptr)
        return;

    auto start = std::numeric_limits<int64_t>::max();
    auto end = std::numeric_limits<int64_t>::min();
    auto lowestOrder = std::numeric_limits<int32_t>::max();
    auto highestOrder = std::numeric_limits<int32_t>::min();
    // Spans the rectangle of times and track orders that the selection covers. Empty references
    // count for the tracks but not for the time; if there are no others, start stays above end and
    // nothing is selected.
    for (const auto* reference : selectedGroups)
    {
        if (reference->getEnd() > reference->getOnset())
        {
            start = std::min (start, reference->getOnset());
            end = std::max (end, reference->getEnd());
        }
        if (const auto* track = reference->getTrack())
        {
            lowestOrder = std::min (lowestOrder, track->dispOrder);
            highestOrder = std::max (highestOrder, track->dispOrder);
        }
    }
    if (start >= end)
        return;
    // The target widens the rectangle: with 0 to 100 selected on order 1 and a target at 300 to
    // 400 on order 3, everything overlapping 0 to 400 on orders 1 to 3 is selected.
    start = std::min (start, target->getOnset());
    end = std::max (end, target->getEnd());
    if (const auto* track = target->getTrack())
    {
        lowestOrder = std::min (lowestOrder, track->dispOrder);
        highestOrder = std::max (highestOrder, track->dispOrder);
    }

    for (int i = 0; i < project->getNumTracks(); ++i)
    {
        auto* track = project->getTrack (i);
        if (track->dispOrder < lowestOrder || track->dispOrder > highestOrder)
            continue;
        // The main reference of a singing track is never part of a group selection.
        if (track->mainRef.isInstrumental && overlapsSpan (track->mainRef, start, end))
            selectGroup (&track->mainRef);
        // A track's group references are numbered from 1 up to and including their count.
        for (int n = 1; n <= track->getNumGroupReferences(); ++n)
            if (auto* reference = track->getGroupReference (n); overlapsSpan (*reference, start, end) && ! isGroupSelected (reference))
                addToSelection (reference);
    }
}

void NoteGroupReferenceSelectable::selectAdjacentGroup (bool next)
{
    if (selectedGroups.empty())
        return;

    // Going forward starts from the selected reference with the greatest offset, going back from
    // the one with the smallest; on a tie the one selected first stays.
    const NoteGroupReference* chosen = selectedGroups.front();
    for (const auto* reference : selectedGroups)
        if (next ? reference->blickOffset > chosen->blickOffset : reference->blickOffset < chosen->blickOffset)
            chosen = reference;

    auto* track = chosen->getTrack();
    if (chosen->isMain || track == nullptr)
        return;
    // The neighbour is the next one by number in the track, not by time. Past either end the
    // method returns before clearing, so the selection stays as it was.
    const auto number = chosen->getIndexInParent() + (next ? 1 : -1);
    if (number < 1 || number > track->getNumGroupReferences())
        return;
    clearGroups (true);
    selectGroup (track->getGroupReference (number));
}

//==============================================================================
int NoteGroupReferenceSelectable::takeSnapshot()
{
    // The copies lie in the order of selectedGroups, and moveDrag pairs the two lists by index, so
    // the selection must keep its order during a drag.
    groupSnapshot.clear();
    for (const auto* reference : selectedGroups)
        groupSnapshot.push_back (std::make_unique<NoteGroupReference> (*reference));
    return (int) groupSnapshot.size();
}

int NoteGroupReferenceSelectable::beginDrag()
{
    if (selectedGroups.empty())
        return 0;
    takeSnapshot();
    for (auto* reference : selectedGroups)
        if (auto* track = reference->getTrack())
            track->beginGroupReferenceEdit (reference->getIndexInParent());
    return (int) selectedGroups.size();
}

void NoteGroupReferenceSelectable::moveDrag (int64_t timeDelta, int32_t pitchDelta, const CoordinateState* coordinates)
{
    for (size_t i = 0; i < selectedGroups.size() && i < groupSnapshot.size(); ++i)
    {
        auto& reference = *selectedGroups[i];
        const auto& s = *groupSnapshot[i];
        const auto extent = reference.getDuration();
        const auto* group = reference.getTarget();
        const auto notes = group != nullptr ? group->getNumNotes() : 0;
        // The reference's end never goes below the start of its last note on the timeline.
        const auto floor = notes == 0 ? Blicks::perQuarter : group->getNote (notes - 1)->getDuration();

        // Both deltas count from the start of the drag, so each call works from the snapshot and
        // repeated calls do not add up.
        const auto onset = s.blickOffset + timeDelta;
        // A drag that changes only the pitch does not snap, so a reference that lies off the grid
        // keeps its time.
        auto end = (coordinates != nullptr && timeDelta != 0 ? coordinates->snap (onset) : onset) + extent;
        // With an extent of 4000, a last note of 1000 and an onset of -3500, the end of 500 is
        // raised to 1000 and the offset becomes -3000. A group without notes uses one quarter as
        // the limit.
        end = std::max (end, floor);
        reference.blickOffset = end - extent;
        reference.pitchOffset = s.pitchOffset + pitchDelta;
        reference.sendRepositionEvent (false);
    }
}

//==============================================================================
template <typename Change>
void NoteGroupReferenceSelectable::editEachSelectedGroup (Change&& change)
{
    // The copy keeps the loop valid when a handler changes the selection. The edit is finished at
    // the index it was begun with, so `change` must not move the reference within its track.
    const auto references = selectedGroups;
    for (auto* reference : references)
    {
        auto* track = reference->getTrack();
        if (track == nullptr)
            continue;
        const auto index = reference->getIndexInParent();
        track->beginGroupReferenceEdit (index);
        change (*reference);
        track->finishGroupReferenceEdit (index, -1, true);
    }
}

void NoteGroupReferenceSelectable::transposeSelectedGroups (int32_t semitones, double lowest, double highest)
{
    editEachSelectedGroup ([&] (NoteGroupReference& reference) {
        auto* group = reference.getTarget();
        int32_t lowestNote = 256, highestNote = 0;
        const auto notes = group != nullptr ? group->getNumNotes() : 0;
        for (int i = 0; i < notes; ++i)
        {
            const auto pitch = group->getNote (i)->getOriginalPitch();
            lowestNote = std::min (lowestNote, pitch);
            highestNote = std::max (highestNote, pitch);
        }
        reference.pitchOffset += semitones;
        if (notes > 0)
        {
            // Limits the offset so that the sounding notes stay within range: notes 60 to 72 with
            // limits 36 and 84 allow -24 to 12, so an offset of 5 raised by 12 ends at 12. If the
            // notes span more than the range, `hi` is lifted to `lo` and the lowest note decides;
            // std::clamp needs lo <= hi. An empty group is not limited.
            const auto lo = (int32_t) (lowest - lowestNote);
            const auto hi = std::max ((int32_t) (highest - highestNote), lo);
            reference.pitchOffset = std::clamp (reference.pitchOffset, lo, hi);
        }
        reference.sendRepositionEvent (true);
    });
}

void NoteGroupReferenceSelectable::snapSelectedGroupsToGrid (const CoordinateState& coordinates)
{
    editEachSelectedGroup ([&] (NoteGroupReference& reference) {
        reference.blickOffset = coordinates.snap (reference.blickOffset);
        reference.sendRepositionEvent (false);
    });
}

void NoteGroupReferenceSelectable::moveSelectedGroupsToTrack (Track& target)
{
    if (target.mainRef.isInstrumental || selectedGroups.empty())
        return;

    const auto references = selectedGroups;
    for (auto* reference : references)
    {
        auto* track = reference->getTrack();
        if (reference->isMain || track == nullptr || track->mainRef.isInstrumental || track == &target)
            continue;
        // The same object changes hands, from one track to the other, so the pointers kept in
        // `references` stay valid for the reselection below.
        auto detached = track->detachGroupReference (reference->getIndexInParent(), true);
        if (detached != nullptr)
            target.addGroupReference (std::move (detached), 0, true);
    }
    // An event handler may have cleared the selection meanwhile; the moved references stay selected.
    for (auto* reference : references)
        if (! isGroupSelected (reference))
            addToSelection (reference);
}

juce::String NoteGroupReferenceSelectable::disbandSelectedGroups()
{
    const auto references = selectedGroups;
    for (auto* reference : references)
        if (auto* track = reference->getTrack(); track != nullptr && ! reference->isMain && ! reference->isInstrumental)
        {
            // Checked anew for each reference, since every merge adds notes to the main group. On
            // a refusal the references before this one are already merged, while this one and
            // those after it stay unmerged and selected.
            if (auto crossed = ProjectBounds::findExcessOfNotesInto (track->mainGroup, reference->getTarget()->getNumNotes()); crossed.isNotEmpty())
                return crossed;
            // The reference is deleted: it must not stay selected.
            unselectGroup (reference, false);
            track->mergeGroupReferenceIntoMainGroup (reference->getIndexInParent());
        }
    return {};
}

void NoteGroupReferenceSelectable::deleteSelectedGroups()
{
    const auto references = selectedGroups;
    // Finishes open edits and empties the selection while the references still exist; the loop
    // below works from the copy.
    clearGroups (true);
    for (auto* reference : references)
    {
        auto* track = reference->getTrack();
        if (track == nullptr)
            continue;
        if (reference->isMain)
        {
            // The main reference of an instrumental track goes together with its track; that of a
            // singing track is left alone. The track's index is searched each time because earlier
            // removals shift it.
            if (auto* project = track->getProject(); project != nullptr && reference->isInstrumental)
                project->removeTrack (indexOfTrack (*project, track), true);
        }
        else
        {
            track->removeGroupReference (reference->getIndexInParent(), true);
        }
    }
}
