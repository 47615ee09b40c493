// The title bar of a panel of a resizable stack: collapse arrow, title text, optional close and
// menu buttons, a drag area over the text for moving the panel, and optionally a resize edge.
// It acts only through the item model. Message thread only.
#pragma once

#include "ui/toolkit/GraphicalButton.h"
#include "ui/toolkit/ReinsertionDragArea.h"
#include "ui/toolkit/ResizableItemEdge.h"

class ResizableItemTitle : public juce::Component
{
public:
    ResizableItemTitle (ResizableItemModel* model, bool withEdge);
    ~ResizableItemTitle() override;

    int getPreferredWidth() const;
    juce::Rectangle<int> getTitleTextArea() const;
    int getTitleTextWidth() const;

    juce::Button& getCollapseButton() noexcept { return collapseButton; }
    GraphicalButton& getCloseButton() noexcept { return closeButton; }
    GraphicalButton& getMenuButton() noexcept { return menuButton; }
    ReinsertionDragArea& getDragArea() noexcept { return dragArea; }
    ResizableItemEdge* getEdge() const noexcept { return edge.get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void showTitleMenu();

    std::unique_ptr<ResizableItemEdge> edge;
    juce::ImageButton collapseButton;
    GraphicalButton menuButton { GraphicalButton::menuTemplate };
    GraphicalButton closeButton { GraphicalButton::closeTemplate };
    ReinsertionDragArea dragArea;
    ResizableItemModel* model;
};
