// What the application model needs of the arrangement's model until the arrangement view
// exists: the open project, the arrangement's time geometry (which the view shares and the
// playhead following scrolls) and its selection of group references. A child of the window
// layout model; message thread.
#pragma once

#include "editing/ArrangementSelectionState.h"
#include "ui/toolkit/CoordinateSystem.h"

class Project;

class ArrangementViewModel : public NestedObject
{
public:
    enum ChildKind
    {
        coordinateSystemKind = 0,
        selectionKind = 2
    };

    explicit ArrangementViewModel (NestedObject* owner) : NestedObject (owner)
    {
        // Two to a hundred pixels per quarter note; a hundred quarters at twenty pixels each,
        // sixteenth-note grid. Only the time axis is used.
        constexpr auto quarter = (double) CoordinateState::blicksPerQuarter;
        coordinateSystem.setParent (this);
        coordinateSystem.setTimeLimits (0.0, 100.0 * quarter);
        coordinateSystem.setTimeScale (20.0 / quarter);
        coordinateSystem.setValueScale (80.0);
        coordinateSystem.setSnapping (4);
    }

    int32_t getChildIndex (const NestedObject* child) const override { return getChildKind (child) >= 0 ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override
    {
        return child == &coordinateSystem ? coordinateSystemKind : child == &selection ? selectionKind : -1;
    }
    NestedObject* getChild (int32_t index, int32_t kind) const override
    {
        if (index != 0)
            return nullptr;
        if (kind == coordinateSystemKind)
            return &coordinateSystem;
        return kind == selectionKind ? &selection : nullptr;
    }

    // Clears the selection and shows the project.
    void setProject (Project* newProject)
    {
        selection.clearAll (false);
        project = newProject;
    }
    Project* getProject() const noexcept { return project; }

    // The arrangement's reaction to project events comes with the arrangement view.
    void handleModelEvent (const ObjectPath&, const juce::Message&) {}

    CoordinateSystem& getCoordinateSystem() noexcept { return coordinateSystem; }
    ArrangementSelectionState& getSelection() noexcept { return selection; }
    const ArrangementSelectionState& getSelection() const noexcept { return selection; }

private:
    Project* project = nullptr;
    // Declared before the selection, which goes first.
    mutable CoordinateSystem coordinateSystem { 0, CoordinateState::linkEverything, 2.0 / (double) CoordinateState::blicksPerQuarter,
                                                100.0 / (double) CoordinateState::blicksPerQuarter, 50.0, 150.0 };
    mutable ArrangementSelectionState selection { this };
};
