// The library side panel: "Preview", a miniature of the selected group's notes, above "Groups",
// the scrolling list of the project's library groups with their instances. The list model belongs
// to the application model, so the content and the selection survive closing the panel; the panel
// only shows it and follows its events. Message thread only.
#pragma once

#include "appmodel/LibraryListContainerModel.h"
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/panels/library/LibraryListItem.h"
#include "ui/panels/library/NoteGroupPreview.h"
#include "appmodel/panels/SidePanelKinds.h"

// The rows, stacked at their extents in the list model and shifted up by the scroll offset; the
// list has no viewport of its own, so rows outside its height are clipped.
class LibraryListContainer : public juce::Component, public SidePanelFrame::EmbeddedListBase
{
public:
    enum ColourIds
    {
        dropHintColourId = 0x0FF0B002
    };

    explicit LibraryListContainer (LibraryListContainerModel* model);

    void layoutItems();
    void setScrollOffset (int offset);
    int getScrollOffset() const noexcept { return scrollOffset; }
    int getNumRows() const noexcept { return rows.size(); }
    LibraryListItem* getRow (int index) const noexcept { return rows[index]; }

    // Events of the list model and its items (path relative to the list model).
    void handleMessage (ObjectPath path, const juce::Message& message);
    // Events inside the project (path relative to the project).
    void handleProjectMessage (ObjectPath path, const juce::Message& message);

    void refreshColours() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override { layoutItems(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    // The drop hint's band in the list's own coordinates; empty when none is shown.
    juce::Rectangle<int> getDropHintBounds() const;

private:
    void insertRow (int index);

    LibraryListContainerModel* model;
    juce::OwnedArray<LibraryListItem> rows;
    int scrollOffset = 0;
};

class LibraryPanel : public SidePanelFrame, private juce::ComponentListener, private juce::ScrollBar::Listener
{
public:
    LibraryPanel (LibraryPanelModel* model, LibraryListContainerModel* listModel);
    ~LibraryPanel() override;

    // Every event of the list model or its items, the path cut below the list model.
    void handleListMessage (ObjectPath path, const juce::Message& message);
    void handleMessageProject (ObjectPath, const juce::Message&) override;
    void updateContent() override {}

    void resized() override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    void updateScrollBar();
    LibraryListContainer& getList() noexcept { return list; }
    NoteGroupPreview& getPreview() noexcept { return preview; }
    juce::ScrollBar& getScrollBar() noexcept { return *scrollBar; }

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    LibraryListContainerModel* listModel;
    // The stack's row holds on to its scroll bar until the stack goes.
    std::unique_ptr<juce::ScrollBar> scrollBar;
    StackingLayoutContainer stack;
    NoteGroupPreview preview;
    LibraryListContainer list;
};
