/*
 * Keeps a track's attributes, its fixed children and its list of further placements, and replays
 * their changes for undo. Undoable calls hand an action to submitAction; a replayed action looks
 * the track up again and calls the same public methods with undoable false, so it sends events but
 * records nothing. Placements share one numbering, where 0 is mainRef and n is element n - 1 of
 * groupReferences. An edit runs from beginGroupReferenceEdit, through writes to the reference, to
 * finishGroupReferenceEdit, which sorts it, sends the final events and drops the snapshot.
 */
#include "model/Track.h"

#include "model/CompoundChange.h"
#include "model/Project.h"

#include <algorithm>

//==============================================================================
class Track::ActionAttributeChange final : public NestedObject::ActionBase
{
public:
    // Name and colour are stored together. A rename carries the same colour on both sides, so
    // replaying it also sets the colour of that moment.
    ActionAttributeChange (const Track& track, juce::String nameBefore, juce::String nameAfter, int32_t colourBefore, int32_t colourAfter)
        : ActionBase (track), oldName (std::move (nameBefore)), newName (std::move (nameAfter)), oldColour (colourBefore), newColour (colourAfter) {}

    bool undo() override { return apply (oldName, oldColour); }
    bool redo() override { return apply (newName, newColour); }

private:
    bool apply (const juce::String& n, int32_t colour) const
    {
        auto* track = resolveTarget<Track>();
        if (track == nullptr)
            return false;
        track->setDisplayColor (colour, false);
        track->setName (n, false);
        return true;
    }

    juce::String oldName, newName;
    int32_t oldColour, newColour;
};

class Track::ActionAddRemoveGroupReference final : public AddRemoveActionBase
{
public:
    ActionAddRemoveGroupReference (const Track& track, int32_t i, bool removal, const NoteGroupReference& r)
        : AddRemoveActionBase (track, i, removal), reference (r) {}

    bool doAdd() override
    {
        auto* track = resolveTarget<Track>();
        auto* project = track != nullptr ? track->getProject() : nullptr;
        // The group is found by uuid, not through the stored copy's target, because it may have
        // been deleted and restored as another object. If the project has no such group, nothing
        // is added and the replay reports failure.
        auto* group = project != nullptr ? project->findNoteGroupByUUID (reference.groupID) : nullptr;
        if (group == nullptr)
            return false;

        // The track receives a fresh copy, so the action keeps its own for the next undo or redo.
        auto copy = std::make_unique<NoteGroupReference> (reference);
        copy->setTarget (group);
        track->addGroupReference (std::move (copy), index, false);
        return true;
    }

    bool doRemove() override
    {
        auto* track = resolveTarget<Track>();
        if (track == nullptr)
            return false;
        track->removeGroupReference (index, false);
        return true;
    }

private:
    NoteGroupReference reference;
};

class Track::ActionEditingFinalize final : public NestedObject::ActionBase
{
public:
    ActionEditingFinalize (const Track& track, int32_t oldI, int32_t newI, const NoteGroupReference& b, const NoteGroupReference& a)
        : ActionBase (track), oldIndex (oldI), newIndex (newI), before (b), after (a) {}

    // Undo starts from the number the edit ended at and returns to the one it began at; redo goes
    // the other way. For an edit that moved 1 to 2, undo replays from 2 to 1.
    bool undo() override { return replay (newIndex, before, oldIndex); }
    bool redo() override { return replay (oldIndex, after, newIndex); }

    // An edit that ended where it began leaves no undo step, because TopLevelObject::submitAction
    // drops such an action. A new undoable property of a reference must be compared here too, or
    // an edit of it alone would be lost.
    bool isNoOp() const override
    {
        return oldIndex == newIndex && before.groupID == after.groupID && before.blickOffset == after.blickOffset
               && before.pitchOffset == after.pitchOffset && before.database == after.database && before.voice == after.voice;
    }

private:
    bool replay (int32_t from, const NoteGroupReference& state, int32_t to) const
    {
        auto* track = resolveTarget<Track>();
        auto* reference = track != nullptr ? track->getGroupReference (from) : nullptr;
        // A replay opens an edit of its own, so it is refused while the user's edit of the same
        // reference is still open.
        if (reference == nullptr || reference->isBeingEdited)
            return false;

        // The snapshot must be taken before the stored state is written over the reference;
        // finishing compares the two to decide which events to send.
        track->beginGroupReferenceEdit (from);
        *reference = state;
        track->relinkTarget (*reference);
        track->finishGroupReferenceEdit (from, to, false);
        return true;
    }

    int32_t oldIndex, newIndex;
    NoteGroupReference before, after;
};

//==============================================================================
Track::Track()
{
    // The main group already received its parent from its member initialiser; these two are
    // attached here.
    mixer.setParent (this);
    mainRef.setParent (this);
}

Track::Track (Project* parentProject) : Track()
{
    NestedObject::setParent (parentProject);
}

// Delegating to the default constructor attaches the children to this track before values are
// copied in. The count of open edits is not copied and starts at 0.
Track::Track (const Track& other) : Track()
{
    name = other.name;
    dispColor = other.dispColor;
    dispOrder = other.dispOrder;
    renderEnabled = other.renderEnabled;
    mixer.assignValues (other.mixer);
    mainGroup = other.mainGroup;
    mainRef = other.mainRef;
    // Aims the copied main reference at this track's own group, so that it cannot be left on the
    // source's.
    mainRef.setTarget (&mainGroup);

    for (const auto& reference : other.groupReferences)
        appendGroupReference (std::make_unique<NoteGroupReference> (*reference));
}

Track::~Track()
{
    while (! groupReferences.empty())
        groupReferences.pop_back();
}

void Track::setParent (NestedObject* newParent)
{
    // Must come first: relinkTarget reaches the project through the parent set here. With a parent
    // that is not a project, including null, the references keep their present targets.
    NestedObject::setParent (newParent);
    if (dynamic_cast<Project*> (newParent) != nullptr)
        for (auto& reference : groupReferences)
            relinkTarget (*reference);
}

// A stored copy may point at a group that was deleted and restored since: the target is looked
// up again by its uuid.
void Track::relinkTarget (NoteGroupReference& reference)
{
    if (&reference == &mainRef)
        mainRef.setTarget (&mainGroup);
    else if (auto* project = getProject())
        reference.setTarget (project->findNoteGroupByUUID (reference.groupID));
}

int32_t Track::getChildKind (const NestedObject* child) const
{
    if (child == nullptr)
        return -1;
    // The main group is asked for by the path of every event of its notes: known without a cast.
    if (child == &mainGroup || dynamic_cast<const NoteGroup*> (child) != nullptr)
        return mainGroupKind;
    // Tested before the cast below, which mainRef would also pass and so be reported as a further
    // placement.
    if (child == &mainRef)
        return mainRefKind;
    if (dynamic_cast<const NoteGroupReference*> (child) != nullptr)
        return groupReferenceKind;
    if (child == &mixer)
        return mixerKind;
    return -1;
}

// The index counts within one kind from 0, so the third further placement has index 2 here but
// number 3 in getGroupReference. A reference that is not in the list gives -1.
int32_t Track::getChildIndex (const NestedObject* child) const
{
    switch (getChildKind (child))
    {
        case mainGroupKind:
        case mainRefKind:
        case mixerKind: return 0;
        case groupReferenceKind:
            for (size_t i = 0; i < groupReferences.size(); ++i)
                if (groupReferences[i].get() == child)
                    return (int32_t) i;
            return -1;
        default: return -1;
    }
}

// Inverse of getChildKind and getChildIndex. The index matters only for further placements; the
// other kinds have a single child and ignore it.
NestedObject* Track::getChild (int32_t index, int32_t kind) const
{
    auto* self = const_cast<Track*> (this);
    switch (kind)
    {
        case mainGroupKind: return &self->mainGroup;
        case mainRefKind: return &self->mainRef;
        case groupReferenceKind: return index >= 0 && (size_t) index < groupReferences.size() ? groupReferences[(size_t) index].get() : nullptr;
        case mixerKind: return &self->mixer;
        default: return nullptr;
    }
}

Project* Track::getProject() const
{
    return dynamic_cast<Project*> (getParent());
}

int64_t Track::getDuration() const
{
    // Every placement is checked because the list is ordered by start, not by end: one from 0 to
    // 100 outlasts a later one from 50 to 60.
    auto duration = mainRef.getEnd();
    for (const auto& reference : groupReferences)
        duration = std::max (duration, reference->getEnd());
    return duration;
}

//==============================================================================
void Track::postAttributeChange (const juce::String& oldName, int32_t oldColour, bool undoable)
{
    // The new values are read from the members, so a setter must store its change before calling
    // this and pass the old value of what it changed.
    auto action = std::make_unique<ActionAttributeChange> (*this, oldName, name, oldColour, dispColor);
    sendEvent (std::make_unique<EventAttributeChange>());
    if (undoable)
        submitAction (std::move (action));
}

void Track::setName (const juce::String& newName, bool undoable)
{
    const auto oldName = name;
    name = newName;
    postAttributeChange (oldName, dispColor, undoable);
}

void Track::setDisplayColor (int32_t colour, bool undoable)
{
    const auto oldColour = dispColor;
    dispColor = colour;
    postAttributeChange (name, oldColour, undoable);
}

void Track::setRenderEnabled (bool enabled)
{
    // Unlike the name and colour setters, this one stays silent when nothing changes, and it
    // records no undo.
    if (enabled == renderEnabled)
        return;
    renderEnabled = enabled;
    sendEvent (std::make_unique<EventAttributeChange>());
}

//==============================================================================
NoteGroupReference* Track::getGroupReference (int number) const
{
    if (number == 0)
        return const_cast<NoteGroupReference*> (&mainRef);
    return number >= 1 && (size_t) number <= groupReferences.size() ? groupReferences[(size_t) number - 1].get() : nullptr;
}

// The place after the last entry that sorts before or equal, as the binary search meets them:
// by onset, then by duration; an equal entry met first puts the new one right after it.
int Track::findSortedPlace (int64_t onset, int64_t duration) const
{
    // Negative when the new entry belongs before the given one, positive when after, 0 when onset
    // and duration both match.
    const auto compare = [&] (const NoteGroupReference& entry) {
        const auto entryOnset = entry.getOnset();
        if (onset != entryOnset)
            return onset < entryOnset ? -1 : 1;
        const auto entryDuration = entry.getDuration();
        return duration == entryDuration ? 0 : (duration < entryDuration ? -1 : 1);
    };

    int lo = 0, hi = (int) groupReferences.size();
    while (lo < hi)
    {
        if (compare (*groupReferences[(size_t) lo]) == 0)
            return lo + 1;
        // With onsets 0, 10, 20 and a new 15, the range 0..3 narrows to 1..3, then 1..2. There mid
        // equals lo, and as 15 follows 10 the result is 2. Without that exit a range of one entry
        // would never shrink.
        const auto mid = (lo + hi) / 2;
        if (mid == lo)
            return compare (*groupReferences[(size_t) lo]) >= 0 ? lo + 1 : lo;
        if (compare (*groupReferences[(size_t) mid]) >= 0)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

int Track::addGroupReference (std::unique_ptr<NoteGroupReference> reference, int index, bool undoable)
{
    reference->setParent (this);
    int position;
    // An index below 1 asks for the sorted place; any other is a wish for that number, limited to
    // the end of the list. With 3 further placements, index 9 gives position 3 and the returned
    // number 4.
    if (index < 1)
        position = findSortedPlace (reference->getOnset(), reference->getDuration());
    else
        position = std::min (index - 1, (int) groupReferences.size());

    groupReferences.insert (groupReferences.begin() + position, std::move (reference));
    // An index beyond the list is recorded as the place actually used, so undo finds the reference.
    const auto used = position + 1;
    sendEvent (std::make_unique<EventAddRemoveGroupReference> (used, false, nullptr));
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveGroupReference> (*this, used, false, *groupReferences[(size_t) position]));
    return used;
}

void Track::removeGroupReference (int index, bool undoable)
{
    // The action copies the reference, so it is made while the reference is still in the list.
    if (undoable)
        if (auto* reference = getGroupReference (index))
            submitAction (std::make_unique<ActionAddRemoveGroupReference> (*this, index, true, *reference));

    if (index < 1 || (size_t) index > groupReferences.size())
    {
        sendEvent (std::make_unique<EventAddRemoveGroupReference> (index, false, nullptr));
        return;
    }

    // Moved out before the erase so the object survives it: listeners find the list already
    // shortened and the removed reference still alive.
    auto removed = std::move (groupReferences[(size_t) index - 1]);
    groupReferences.erase (groupReferences.begin() + index - 1);
    // Listeners that still point at the reference read it while they hear of its removal.
    sendEvent (std::make_unique<EventAddRemoveGroupReference> (index, true, removed.get()));
    CompoundChange::retire (std::move (removed));
}

// Removes a placement but keeps it alive, passing ownership to the caller. The index must name a
// further placement, since mainRef is a member and cannot be given away. The parent is cleared
// before the event, so listeners meet a reference that no longer belongs to the track.
std::unique_ptr<NoteGroupReference> Track::detachGroupReference (int index, bool undoable)
{
    jassert (index >= 1 && (size_t) index <= groupReferences.size());
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveGroupReference> (*this, index, true, *groupReferences[(size_t) index - 1]));

    auto detached = std::move (groupReferences[(size_t) index - 1]);
    groupReferences.erase (groupReferences.begin() + index - 1);
    detached->setParent (nullptr);
    sendEvent (std::make_unique<EventAddRemoveGroupReference> (index, true, detached.get()));
    return detached;
}

void Track::appendGroupReference (std::unique_ptr<NoteGroupReference> reference)
{
    reference->setParent (this);
    groupReferences.push_back (std::move (reference));
}

void Track::discardGroupReferences()
{
    while (! groupReferences.empty())
        groupReferences.pop_back();
}

//==============================================================================
void Track::beginGroupReferenceEdit (int index)
{
    auto* reference = getGroupReference (index);
    jassert (reference != nullptr);
    ++openEditCount;
    reference->isBeingEdited = true;
    reference->takeEditSnapshot();
}

// Closes an edit and returns the reference's number, which may differ from index after sorting. A
// newIndex of 1 or more overrides the sorted place, which lets a replay restore the recorded order
// even among equal entries. The main reference, index 0, never moves.
int Track::finishGroupReferenceEdit (int index, int newIndex, bool undoable)
{
    auto result = index;
    NoteGroupReference* reference = &mainRef;

    if (index >= 1)
    {
        auto owned = std::move (groupReferences[(size_t) index - 1]);
        groupReferences.erase (groupReferences.begin() + index - 1);
        // The raw pointer stays valid through the moves below, which pass on ownership but leave
        // the object where it is.
        reference = owned.get();

        // Sorted by the edited position, not the committed one getOnset still reports.
        const auto place = findSortedPlace (reference->blickOffset, reference->getDuration());
        // Example: with offsets 0, 10, 20 the first is dragged to 15. Taken out, it leaves 10, 20,
        // and its place there is 1, so result is 2 and the event reports 1 to 2. Had newIndex been
        // 1, it would go back to the front and no index event would follow.
        groupReferences.insert (groupReferences.begin() + place, std::move (owned));

        result = place + 1;
        if (newIndex >= 1 && newIndex - 1 != place)
        {
            auto moved = std::move (groupReferences[(size_t) place]);
            groupReferences.erase (groupReferences.begin() + place);
            const auto target = std::min (newIndex - 1, (int) groupReferences.size());
            groupReferences.insert (groupReferences.begin() + target, std::move (moved));
            result = target + 1;
        }

        if (result != index)
            sendEvent (std::make_unique<EventGroupReferenceIndexChange> (index, result));
    }

    reference->isBeingEdited = false;
    const auto* snapshot = reference->getEditSnapshot();
    if (snapshot != nullptr)
    {
        if (reference->blickOffset != snapshot->blickOffset || reference->pitchOffset != snapshot->pitchOffset)
            reference->sendRepositionEvent (true);
        if (reference->voice != snapshot->voice)
            reference->sendVoiceChangeEvent (true);
        if (undoable)
        {
            const auto recordedOld = index >= 1 ? index : 0;
            const auto recordedNew = index >= 1 ? result : 0;
            // The action takes the snapshot as the state before and the reference as the state
            // after, so the snapshot may be released only below.
            submitAction (std::make_unique<ActionEditingFinalize> (*this, recordedOld, recordedNew, *snapshot, *reference));
        }
    }

    reference->releaseEditSnapshot();
    --openEditCount;
    return result;
}
