/*
 * Keeps one row per track of a project, in display order. setProject builds the rows, and project
 * messages then add, remove or reorder them. Rows are matched to tracks by pointer.
 */
#include "appmodel/TrackContainerModel.h"

#include "model/Project.h"

TrackContainerModel::TrackContainerModel() : ResizableContainerModel (Stack) {}

void TrackContainerModel::setProject (Project* newProject)
{
    // The old rows go first, while their project is still the current one; a null project leaves
    // the container empty.
    clearItems();
    project = newProject;
    if (project != nullptr)
        for (auto* track : project->getTracksInDisplayOrder())
            appendRow (track);
}

void TrackContainerModel::appendRow (Track* track)
{
    auto row = std::make_unique<TrackItemModel> (track);
    row->setContentLength (0, false);
    addItem (std::move (row));
}

void TrackContainerModel::handleMessageProject (ObjectPath, const juce::Message& message)
{
    if (project == nullptr)
        return;
    if (auto* change = dynamic_cast<const Project::EventAddRemoveTrack*> (&message))
    {
        if (! change->isRemoval)
        {
            // Appended at the end; the display-order update that follows moves it into place.
            if (auto* track = project->getTrack (change->index))
                appendRow (track);
        }
        else if (const auto index = indexOfTrack (static_cast<const Track*> (change->track)); index >= 0)
        {
            removeItem (ModeTLAttached, index);
        }
    }
    else if (dynamic_cast<const Project::EventDisplayOrderUpdate*> (&message) != nullptr)
    {
        reorderToDisplayOrder();
    }
}

int TrackContainerModel::indexOfTrack (const Track* track) const
{
    for (int i = 0; i < getNumRows(); ++i)
        if (getRow (i)->getTrack() == track)
            return i;
    return -1;
}

void TrackContainerModel::reorderToDisplayOrder()
{
    const auto order = project->getTracksInDisplayOrder();
    const auto positionOf = [&order] (const Track* track) {
        const auto found = std::find (order.begin(), order.end(), track);
        return found == order.end() ? -1 : (int) (found - order.begin());
    };

    // Each move also closes the gap it leaves, so a pass settles at least one row.
    for (bool changed = true; changed;)
    {
        // Passes repeat until one moves nothing, since a move can shift rows already visited.
        changed = false;
        for (int i = 0; i < getNumRows(); ++i)
        {
            const auto p = positionOf (getRow (i)->getTrack());
            // Rows whose track is not in the order stay put, as do those whose place lies past the
            // last row, which happens while some tracks have no row yet.
            if (p < 0 || p == i || p >= getNumRows())
                continue;
            reinsertItem (ModeTLAttached, i, ModeTLAttached, p);
            if (p + 1 < i)
                reinsertItem (ModeTLAttached, p + 1, ModeTLAttached, i);
            else if (i + 1 < p)
                reinsertItem (ModeTLAttached, i + 1, ModeTLAttached, p);
            changed = true;
        }
    }
}
