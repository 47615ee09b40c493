// Base of panels that can leave their place in a stack and float, with a drop shadow, above the
// other children of their parent: moved with the mouse and, when resizable, resized along one
// axis. It knows nothing of the stack models. Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DetachablePanel : public juce::Component
{
public:
    explicit DetachablePanel (bool resizable);
    ~DetachablePanel() override;

    // The component inside which a floating panel stays (default: the parent).
    virtual juce::Component* getAnchorComponent();
    // Called after every change between attached and floating.
    virtual void attachmentChanged() {}

    void beginDrag();
    void dragTo (const juce::MouseEvent&);
    void detachAt (const juce::MouseEvent&, bool widthIsFree);
    void detach (int x, int y, int length, bool widthIsFree);
    void attach();
    void createResizableBorder (juce::BorderSize<int> thickness);
    // Moves a floating panel as near to where it was put as its anchor allows: wholly inside
    // when it fits, else with its top-left corner (its header) inside, so that a saved position
    // from a larger window or screen never leaves it out of reach.
    void keepInsideAnchor();

    bool isDetached() const noexcept { return detached; }
    int getDetachedLength() const noexcept { return detachedLength; }
    juce::ResizableBorderComponent* getResizableBorder() const noexcept { return border.get(); }
    const juce::ComponentBoundsConstrainer& getConstrainer() const noexcept { return constrainer; }

    void resized() override;
    void parentSizeChanged() override;

private:
    class PositionerPeer;
    void floatWithLength (int length, bool widthIsFree);

    juce::Point<int> dragStart;
    // Where the user last put the floating panel; it goes back there when its anchor grows again.
    juce::Point<int> placedAt;
    bool detached = false;
    bool resizable;
    int detachedLength = 0;
    std::unique_ptr<juce::ResizableBorderComponent> border;
    juce::ComponentBoundsConstrainer constrainer;
    juce::Component shadowPlaceholder;
    juce::DropShadower shadower { juce::DropShadow (juce::Colours::black.withAlpha (0.3f), 10, {}) };
};
