// The row of one library group: a handle column that reorders the library and collapses the row,
// the group's name (renamed by double-click) and a short description of its notes, and below them
// one line per instance of the group. Dragging the row onto a track lane places a new instance
// there; right-clicks offer deleting the group, or disbanding, dissociating or deleting an
// instance. Every change goes to the document as one undo step, and the row follows the models'
// events. Message thread only.
#pragma once

#include "model/ObjectPath.h"
#include "ui/toolkit/FilledTextField.h"
#include "ui/toolkit/ReinsertionDragArea.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;
class NoteGroup;
class LibraryListContainerModel;
class LibraryListItemModel;
class NoteGroupReference;

// One instance of the group: "In <track>" and where it sits. A click selects it in the library,
// makes its track current, selects it in the track editor and centres both views on its start.
class LibraryListSubItem : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x0FF35001
    };
    enum MenuItems
    {
        disbandItem = 1,
        dissociateItem = 2,
        deleteInstanceItem = 3
    };

    LibraryListSubItem (NoteGroupReference* reference, ApplicationModel* applicationModel);

    NoteGroupReference* getReference() const noexcept { return reference; }
    // The two lines as shown.
    juce::String getTrackText() const;
    juce::String getPlacementText() const;

    // What the instance menu's answer does: one undo step, nothing for other answers.
    void applyMenuResult (int result);

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    LibraryListContainerModel* findListModel() const;
    void showMenu();
    void select();

    NoteGroupReference* reference;
    ApplicationModel* applicationModel;
};

class LibraryListItem : public juce::Component, private juce::Label::Listener
{
public:
    enum ColourIds
    {
        handleColourId = 0x0FF34002,
        textColourId = 0x0FF34004,
        separatorColourId = 0x0FF34005,
        markColourId = 0x0FF34006,
        hoverMarkColourId = 0x0FF21005
    };
    enum MenuItems
    {
        deleteGroupItem = 1
    };

    static constexpr int handleWidth = 24;

    explicit LibraryListItem (LibraryListItemModel* model);
    ~LibraryListItem() override;

    LibraryListItemModel* getModel() const noexcept { return model; }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::Label& getDescriptionLabel() noexcept { return descriptionLabel; }
    juce::Button& getCollapseToggle() noexcept { return toggle; }
    int getNumSubItems() const noexcept { return subItems.size(); }
    LibraryListSubItem* getSubItem (int index) const noexcept { return subItems[index]; }
    // The title right of the handle column.
    juce::Rectangle<int> getTitleArea() const;
    bool hasStartedDrag() const noexcept { return dragStarted; }

    void updateTexts();
    // Events on the group (path relative to it).
    void handleGroupMessage (const ObjectPath& path, const juce::Message& message);
    // Events on the row's own item model.
    void handleItemModelMessage (const ObjectPath& path, const juce::Message& message);
    void setBackgroundColour (juce::Colour colour);
    // The group menu's answer: one undo step, nothing for other answers.
    void applyMenuResult (int result);
    // The description of a drag of this row, as the track lanes accept it.
    juce::var createDragDescription() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

private:
    void labelTextChanged (juce::Label*) override;
    void moveGroup (ReinsertionDragArea::ReinsertDestination destination);
    LibraryListContainerModel* findListModel() const;
    void addSubItem (int index);
    void layoutSubItems();
    void showMenu();

    LibraryListItemModel* model;
    ApplicationModel* applicationModel;
    juce::Colour backgroundColour;
    juce::OwnedArray<LibraryListSubItem> subItems;
    juce::ImageButton toggle;
    ReinsertionDragArea handle;
    // A name of any length (a script's, an import's): its editor holds what it answers at once.
    FilledTextLabel nameLabel { "labelGroupName", "Group Name" };
    juce::Label descriptionLabel { "labelGroupDescription", "Description" };
    bool dragStarted = false;
};

// "n notes (first lyrics ...)": the count, and the lyrics of the first three notes.
juce::String describeGroupNotes (const NoteGroup& group);
