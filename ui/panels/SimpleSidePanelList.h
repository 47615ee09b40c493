// The base of the selectable lists shown inside side panels (the take list derives from it): a
// container that stacks its rows with a 2-pixel gap, scrolls them under a section row's scroll
// bar and keeps one row selected by id, and the rows with a title, a detail text, an optional
// marker strip and small like and delete buttons. Derived classes say what a row shows and what
// its buttons do. Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/toolkit/GraphicalButton.h"

class SimpleSidePanelListItem : public juce::Component
{
public:
    enum ColourIds
    {
        rowColourId = 0x0FF37001,
        selectedRowColourId = 0x0FF37002,
        markerColourId = 0x0FF37003
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void itemClicked (SimpleSidePanelListItem& item) = 0;
    };

    // With deleteAlwaysShown the delete button (once enabled) shows without the pointer over the row.
    SimpleSidePanelListItem (Listener& listener, bool deleteAlwaysShown);
    ~SimpleSidePanelListItem() override;

    virtual int getItemId() const = 0;
    virtual int getItemHeight() const { return 24; }
    virtual bool isLiked() const { return false; }
    virtual bool hasMarker() const { return false; }
    virtual juce::String getTitle() const { return {}; }
    virtual juce::String getDetailText() const { return {}; }
    virtual void likeButtonClicked() {}
    virtual void deleteButtonClicked() {}

    void setButtonsShown (bool deleteEnabled, bool likeVisible);
    void setSelected (bool shouldBeSelected);
    bool isSelected() const noexcept { return selected; }
    GraphicalButton& getLikeButton() noexcept { return likeButton; }
    GraphicalButton& getDeleteButton() noexcept { return deleteButton; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool isPointerOver() const { return isMouseOver (true); }
    void updateDeleteButton (bool pointerOver);
    float alpha() const { return isEnabled() ? 1.0f : 0.5f; }

    Listener& listener;
    GraphicalButton deleteButton { GraphicalButton::plainTemplate };
    GraphicalButton likeButton { GraphicalButton::plainTemplate };
    bool deleteButtonEnabled = false;
    const bool deleteButtonAlwaysShown;
    bool selected = false;
};

class SimpleSidePanelListContainer : public juce::Component,
                                     public StackingLayoutContainer::VerticalScrollable,
                                     public SimpleSidePanelListItem::Listener,
                                     public SidePanelFrame::EmbeddedListBase
{
public:
    SimpleSidePanelListContainer() = default;
    ~SimpleSidePanelListContainer() override;

    int getTotalHeight() override;
    void setScrollPosition (int position) override;
    int getScrollPosition() override { return scrollPosition; }
    // Called with a clicked row before it becomes the selected one.
    virtual void itemSelected (SimpleSidePanelListItem&) {}
    void itemClicked (SimpleSidePanelListItem& item) override;

    // Selects every row whose id is this one (none when no row has it).
    void setSelectedIndex (int id);
    int getSelectedIndex() const noexcept { return selectedIndex; }

    // The wheel scrolls the section row's scroll bar, which listens here, never the panel.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    // Filled and emptied by the derived list, which also makes the rows visible children.
    juce::OwnedArray<SimpleSidePanelListItem> items;

private:
    static constexpr int gap = 2;
    int selectedIndex = 0;
    int scrollPosition = 0;
};
