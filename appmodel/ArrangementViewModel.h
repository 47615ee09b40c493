// What the application model needs of the arrangement's model until the arrangement view
// exists: the open project and the arrangement's selection of group references. A child of the
// window layout model; message thread.
#pragma once

#include "editing/ArrangementSelectionState.h"

class Project;

class ArrangementViewModel : public NestedObject
{
public:
    explicit ArrangementViewModel (NestedObject* owner) : NestedObject (owner) {}

    int32_t getChildIndex (const NestedObject* child) const override { return child == &selection ? 0 : -1; }
    int32_t getChildKind (const NestedObject* child) const override { return child == &selection ? 0 : -1; }
    NestedObject* getChild (int32_t, int32_t kind) const override { return kind == 0 ? &selection : nullptr; }

    // Clears the selection and shows the project.
    void setProject (Project* newProject)
    {
        selection.clearAll (false);
        project = newProject;
    }
    Project* getProject() const noexcept { return project; }

    // The arrangement's reaction to project events comes with the arrangement view.
    void handleModelEvent (const ObjectPath&, const juce::Message&) {}

    ArrangementSelectionState& getSelection() noexcept { return selection; }
    const ArrangementSelectionState& getSelection() const noexcept { return selection; }

private:
    Project* project = nullptr;
    mutable ArrangementSelectionState selection { this };
};
