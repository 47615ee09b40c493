// The group library as the library panel shows it: one LibraryListItemModel per library group of
// the current project, in library order, scrolled rather than fitted and without a title bar of
// its own, and the library's selection (a group, and perhaps one of its instances). It follows the
// project through its events and outlives the panel, so the selection survives closing it. Nothing
// here is saved. Message thread only.
#pragma once

#include "appmodel/LibraryListItemModel.h"
#include "model/ObjectPath.h"
#include "editing/viewmodels/ResizableContainerModel.h"

class Project;

class LibraryListContainerModel : public ResizableContainerModel
{
public:
    // Both as they are after the change; either may be null.
    struct EventSelectionChanged : juce::Message
    {
        EventSelectionChanged (NoteGroup* g, NoteGroupReference* r) : group (g), reference (r) {}
        NoteGroup* group;
        NoteGroupReference* reference;
    };

    LibraryListContainerModel() : ResizableContainerModel (Manual) {}

    juce::String getTitle() const override { return {}; }
    int getTitleBarHeight() const override { return 0; }
    int getMinimumContentLength() const override { return 120; }
    bool isClosable() const override { return false; }

    // Drops the selection and the rows, then mirrors the new project's library.
    void setProject (Project* newProject);
    void selectGroup (NoteGroup* group);
    // A reference also selects its group; null keeps the group selected.
    void selectReference (NoteGroupReference* reference);
    // Every event posted inside the project, the project's own level removed.
    void handleProjectMessage (ObjectPath path, const juce::Message& event);

    Project* getProject() const noexcept { return project; }
    NoteGroup* getSelectedGroup() const noexcept { return selectedGroup; }
    NoteGroupReference* getSelectedReference() const noexcept { return selectedReference; }
    int getNumRows() const { return getNumItems (ModeTLAttached); }
    LibraryListItemModel* getRow (int index) const;
    // The row of a library group: the one at the group's library index.
    LibraryListItemModel* findRow (const NoteGroup* group) const;

private:
    void handleLibraryChange (const juce::Message& event);
    void handleTrackMessage (ObjectPath path, const juce::Message& event);
    void handleReferenceMoved (NoteGroupReference* reference);
    void postSelection();

    Project* project = nullptr;
    NoteGroup* selectedGroup = nullptr;
    NoteGroupReference* selectedReference = nullptr;
};
