// An invisible 4-px strip along a panel's edge that changes the panel's content length while it
// is dragged. The drag is applied asynchronously, once per burst of drag events. Message thread.
#pragma once

#include "editing/viewmodels/FunctionalAsyncUpdater.h"
#include "editing/viewmodels/ResizableItemModel.h"

class ResizableItemEdge : public juce::Component
{
public:
    explicit ResizableItemEdge (ResizableItemModel* model);
    ~ResizableItemEdge() override;

    // r is the owner's local bounds.
    void setEdgeBounds (juce::Rectangle<int> r);
    // Whether dragging resizes: held by a container, expanded, and not lying on the border of a
    // filled stack.
    bool isActive() const;
    // Applies the drag now instead of on the message loop.
    void applyPendingDrag() { updater.handleUpdateNowIfNeeded(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    void applyDrag();

    ResizableItemModel* model;
    int startLength = 0;
    FunctionalAsyncUpdater updater;
    int dragDelta = 0;
};
