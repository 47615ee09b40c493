/*
 * Keeps one row per library group, in the library's order, and holds the selected group and
 * instance. Project messages enter at handleProjectMessage, which sorts them by the level they
 * come from: the project's own add, remove and move rows or bring whole tracks of instances, while
 * a track's update single instances. A row is found through its group's library index, so the row
 * order must follow the library's. Selection changes go out as an event that carries both
 * pointers.
 */
#include "appmodel/LibraryListContainerModel.h"

#include "model/Project.h"
#include "model/Track.h"

LibraryListItemModel* LibraryListContainerModel::getRow (int index) const
{
    return dynamic_cast<LibraryListItemModel*> (getItem (ModeTLAttached, index));
}

LibraryListItemModel* LibraryListContainerModel::findRow (const NoteGroup* group) const
{
    if (project == nullptr || group == nullptr)
        return nullptr;
    // A row that holds another group is refused, so a list out of step with the library gives null
    // and not a wrong row.
    auto* row = getRow (project->getChildIndex (group));
    return row != nullptr && row->getGroup() == group ? row : nullptr;
}

void LibraryListContainerModel::postSelection()
{
    sendEvent (std::make_unique<EventSelectionChanged> (selectedGroup, selectedReference));
}

void LibraryListContainerModel::setProject (Project* newProject)
{
    // The selection is emptied and announced before the rows go and the project changes; with no
    // group selected there is no event.
    if (selectedGroup != nullptr)
    {
        selectedGroup = nullptr;
        selectedReference = nullptr;
        postSelection();
    }
    selectedReference = nullptr;
    clearItems();
    project = newProject;
    if (project != nullptr)
        for (int i = 0; i < project->getNumNoteGroups(); ++i)
            addItem (std::make_unique<LibraryListItemModel> (project->getNoteGroup (i)));
}

void LibraryListContainerModel::selectGroup (NoteGroup* group)
{
    if (group == selectedGroup)
        return;
    selectedGroup = group;
    // An instance stays selected only when it places the newly selected group.
    if (selectedReference != nullptr && selectedReference->getTarget() != group)
        selectedReference = nullptr;
    postSelection();
}

void LibraryListContainerModel::selectReference (NoteGroupReference* reference)
{
    if (reference == selectedReference)
        return;
    selectedReference = reference;
    if (reference != nullptr)
        selectedGroup = reference->getTarget();
    postSelection();
}

void LibraryListContainerModel::handleProjectMessage (ObjectPath path, const juce::Message& event)
{
    if (project == nullptr)
        return;
    // An empty path means the project itself posted the event. Otherwise the outermost level, at
    // -1, must be a track; anything else is ignored.
    if (path.getNumLevels() == 0)
        handleLibraryChange (event);
    else if (path.getKind (-1) == Project::trackKind)
        handleTrackMessage (path, event);
}

void LibraryListContainerModel::handleLibraryChange (const juce::Message& event)
{
    if (auto* change = dynamic_cast<const Project::EventAddRemoveNoteGroup*> (&event))
    {
        if (! change->isRemoval)
        {
            auto* group = project->getNoteGroup (change->index);
            if (group == nullptr)
                return;
            addItem (std::make_unique<LibraryListItemModel> (group));
            // addItem puts the row last, so a group inserted further up is moved to its library
            // index. With rows 0 to 3 and a group added at 1, the new row lands at 4 and moves to
            // 1.
            if (const auto last = getNumRows() - 1; last != change->index)
                reinsertItem (ModeTLAttached, last, ModeTLAttached, change->index);
            return;
        }
        if (change->group == selectedGroup)
            selectGroup (nullptr);
        if (juce::isPositiveAndBelow (change->index, getNumRows()))
            removeItem (ModeTLAttached, change->index);
    }
    else if (auto* moved = dynamic_cast<const Project::EventNoteGroupIndexChange*> (&event))
        reinsertItem (ModeTLAttached, moved->from, ModeTLAttached, moved->to);
    else if (auto* tracks = dynamic_cast<const Project::EventAddRemoveTrack*> (&event))
    {
        if (tracks->isRemoval)
        {
            // The selected instance goes with its track: it must not be left dangling.
            if (auto* row = findRow (selectedGroup); row != nullptr && selectedReference != nullptr)
                for (const auto& entry : row->getReferrers())
                    if (entry.reference == selectedReference && entry.track == tracks->track)
                    {
                        selectedReference = nullptr;
                        postSelection();
                        break;
                    }
            for (int i = 0; i < getNumRows(); ++i)
                getRow (i)->removeReferrersOfTrack (tracks->track);
            return;
        }
        // A track can arrive with instances already in it. Their indices run from 1 up to and
        // including the count: with 2 references, 1 and 2.
        if (auto* track = project->getTrack (tracks->index))
            for (int k = 1; k <= track->getNumGroupReferences(); ++k)
                if (auto* reference = track->getGroupReference (k))
                    if (auto* row = findRow (reference->getTarget()))
                        row->addReferrer (reference);
    }
}

void LibraryListContainerModel::handleTrackMessage (ObjectPath path, const juce::Message& event)
{
    auto* track = project->getTrack (path.getIndex (-1));
    if (track == nullptr)
        return;
    // Takes the track's level off, so that an empty path now means the track itself and a single
    // level one of its children.
    path.descend (1);

    if (auto* change = dynamic_cast<const Track::EventAddRemoveGroupReference*> (&event); change != nullptr && path.getNumLevels() == 0)
    {
        if (change->isRemoval)
        {
            if (change->removedReference == selectedReference && selectedReference != nullptr)
            {
                selectedReference = nullptr;
                postSelection();
            }
            // The removed reference is looked for in every row by its address, so its target is
            // not needed.
            for (int i = 0; i < getNumRows(); ++i)
                getRow (i)->removeReferrer (change->removedReference);
        }
        // Index 0 is the track's main reference, which is never an instance.
        else if (change->index >= 1)
            if (auto* reference = track->getGroupReference (change->index))
                if (auto* row = findRow (reference->getTarget()))
                    row->addReferrer (reference);
        return;
    }

    // Moves still in progress are passed over; the final one re-sorts or redraws the row.
    if (auto* moved = dynamic_cast<const NoteGroupReference::EventReposition*> (&event);
        moved != nullptr && moved->isFinal && path.getNumLevels() == 1 && path.getKind (-1) == Track::groupReferenceKind)
        if (auto* reference = dynamic_cast<NoteGroupReference*> (track->getChild (path.getIndex (-1), Track::groupReferenceKind)))
            handleReferenceMoved (reference);
}

void LibraryListContainerModel::handleReferenceMoved (NoteGroupReference* reference)
{
    auto* row = findRow (reference->getTarget());
    // A re-sort that changes the order posts its own event, so the refresh is sent only when the
    // order stood.
    if (row != nullptr && ! row->sortReferrers())
        row->sendEvent (std::make_unique<LibraryListItemModel::EventRefreshRequest>());
}
