// An invisible area of a panel that, dragged, shows where the panel would go in its stack and on
// release moves it there, to the other stack, out of the stack into a floating panel, or back.
// Message thread only.
#pragma once

#include "editing/viewmodels/ResizableContainerModel.h"

#include <functional>

class ReinsertionDragArea : public juce::Component
{
public:
    enum Mode
    {
        Vertical = 0,
        Horizontal = 1,
        VerticalRow = 2,
        HorizontalRow = 3
    };

    struct ReinsertDestination
    {
        int32_t kind = -1; // 0 top-left, 1 bottom-right, 2 detached, -1 none
        int32_t index = -1;
        bool towardsStart = false;
        bool overItem = false;
    };

    ReinsertionDragArea (ResizableItemModel* model, Mode mode);
    ~ReinsertionDragArea() override;

    ReinsertDestination computeDestination (const juce::MouseEvent&) const;
    int getPositionInContainer (const juce::MouseEvent&) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (const juce::MouseEvent&, ReinsertDestination, ResizableContainerModel*)> onReinsert;

private:
    bool isHorizontal() const noexcept { return mode == Horizontal || mode == HorizontalRow; }
    void reinsertByDefault (const juce::MouseEvent&, ReinsertDestination, ResizableContainerModel*);

    Mode mode;
    ResizableItemModel* model;
};
