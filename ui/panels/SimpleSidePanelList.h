// A selectable list inside a side panel: rows stacked 2 pixels apart that scroll under the
// section row's scroll bar, one selected row by id, and on each row a title, a detail text, an
// optional marker, a like button and a delete button shown under the pointer. Derived lists say
// what a row shows and what its buttons do. Message thread only.
#pragma once

#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/toolkit/GraphicalButton.h"

class SimpleSidePanelListItem : public juce::Component
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void itemClicked (SimpleSidePanelListItem& item) = 0;
    };

    SimpleSidePanelListItem (Listener& listener, bool deleteButtonAlwaysShown);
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
    juce::Button& getLikeButton() noexcept { return likeButton; }
    juce::Button& getDeleteButton() noexcept { return deleteButton; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    // The rectangle the buttons take in the top 24 pixels; the derived row lays out the rest.
    void layOutButtons();

private:
    void updateDeleteButton (bool pointerOver);
    bool isPointerOver() const;

    Listener& listener;
    GraphicalButton deleteButton { GraphicalButton::plainTemplate }, likeButton { GraphicalButton::plainTemplate };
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
    // Seen first when a row is clicked, before the row becomes the selected one.
    virtual void itemSelected (SimpleSidePanelListItem&) {}
    void itemClicked (SimpleSidePanelListItem& item) override;

    void setSelectedIndex (int id);
    int getSelectedIndex() const noexcept { return selectedIndex; }
    void setGap (int newGap) { gap = newGap; }
    int getNumItems() const noexcept { return items.size(); }
    SimpleSidePanelListItem* getItem (int index) const noexcept { return items[index]; }

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    juce::OwnedArray<SimpleSidePanelListItem> items;
    int gap = 2;
    int selectedIndex = 0;
    int scrollPosition = 0;
};
