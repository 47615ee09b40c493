// The rows of the arrangement, one per track of the shown project in its display order, kept in
// step with the project's events. Rows are built only from the project, never from saved state.
// Message thread only.
#pragma once

#include "appmodel/TrackItemModel.h"
#include "model/ObjectPath.h"
#include "editing/viewmodels/ResizableContainerModel.h"

class Project;

class TrackContainerModel : public ResizableContainerModel
{
public:
    TrackContainerModel();

    juce::String getTitle() const override { return {}; }
    bool isHighlightedWhenCollapsed() const override { return false; }
    int getTitleBarHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 120; }

    // Replaces every row by one per track of the project (none for null).
    void setProject (Project* newProject);
    Project* getProject() const noexcept { return project; }

    void handleMessageProject (ObjectPath path, const juce::Message& message);

    // The first row showing the track, or -1.
    int indexOfTrack (const Track* track) const;
    int getNumRows() const { return getNumItems (ModeTLAttached); }
    TrackItemModel* getRow (int index) const { return dynamic_cast<TrackItemModel*> (getItem (ModeTLAttached, index)); }

private:
    void appendRow (Track* track);
    void reorderToDisplayOrder();

    Project* project = nullptr;
};
