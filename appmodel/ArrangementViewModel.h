// The model behind the arrangement view: its time geometry, one row per track in display order,
// the selection of group references and the shown project. One per application model, attached
// at the bottom-right of the main window's panel stack. Message thread only.
#pragma once

#include "appmodel/TrackContainerModel.h"
#include "editing/ArrangementSelectionState.h"
#include "editing/viewmodels/CoordinateSystem.h"

class Project;

class ArrangementViewModel : public ResizableItemModel
{
public:
    struct EventProjectChanged : juce::Message
    {
    };

    enum ChildKind
    {
        coordinateSystemKind = 0,
        rowsKind = 1,
        selectionKind = 2
    };

    explicit ArrangementViewModel (NestedObject* owner);
    ~ArrangementViewModel() override;

    int32_t getChildIndex (const NestedObject* child) const override { return getChildKind (child) >= 0 ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    juce::String getTitle() const override { return "Arrangement"; }
    bool isHighlightedWhenCollapsed() const override { return false; }
    int getTitleBarHeight() const override { return 26; }
    int getMinimumContentLength() const override { return 120; }
    juce::String getTypeName() const override { return "ArrangementView"; }
    // The base layout properties and the grid ("snapping").
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& state) override;

    // Clears the selection, shows the project with one row per track and posts
    // EventProjectChanged.
    void setProject (Project* newProject);
    Project* getProject() const noexcept { return project; }

    // Every event of the shown project, its path relative to the project.
    void handleMessageProject (const ObjectPath& path, const juce::Message& message);
    void handleModelEvent (const ObjectPath& path, const juce::Message& message) { handleMessageProject (path, message); }

    CoordinateSystem& getCoordinateSystem() const noexcept { return *coordinates; }
    TrackContainerModel& getRows() noexcept { return rows; }
    const TrackContainerModel& getRows() const noexcept { return rows; }
    ArrangementSelectionState& getSelection() noexcept { return selection; }
    const ArrangementSelectionState& getSelection() const noexcept { return selection; }

private:
    std::unique_ptr<CoordinateSystem> coordinates;
    mutable TrackContainerModel rows;
    mutable ArrangementSelectionState selection { this };
    Project* project = nullptr;
};
