// Mix-in for views bound to a coordinate system: while the view says a drag wants it and the
// mouse lies outside the visible area, one shared 30 Hz timer scrolls the system toward the
// mouse and tells the view. The timer ticks only from a press on the view (or a component inside
// it) while the button stays held. The view must outlive this mix-in (a base after its component
// base). Message thread only (no lock on the shared list and timer).
#pragma once

#include "editing/viewmodels/CoordinateSystem.h"

class AutoScrollBehavior
{
public:
    AutoScrollBehavior (CoordinateSystem& system, juce::Component& view);
    virtual ~AutoScrollBehavior();

    virtual bool shouldAutoScroll() = 0;
    // The mouse in the pixel space of the bound coordinate system.
    virtual juce::Point<int> getAutoScrollPosition() = 0;
    // Blicks per tick for a mouse overshoot blicks outside the view: twice it, at most a quarter.
    virtual double getHorizontalAutoScrollStep (double overshoot);
    // Value units per tick: half a unit toward the mouse.
    virtual double getVerticalAutoScrollStep (double overshoot);
    virtual void autoScrolled() {}

    void performAutoScroll();
    void updateAutoScroll();

    // Whether the shared timer ticks (for tests).
    static bool isTimerRunning();

    // Tests step the scrolling themselves: while one of these lives the shared timer never
    // starts, and tick() does what one tick of it does.
    class ManualTicks
    {
    public:
        ManualTicks();
        ~ManualTicks();
        JUCE_DECLARE_NON_COPYABLE (ManualTicks)
    };
    static void tick();

private:
    struct PressListener : juce::MouseListener
    {
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
    };

    CoordinateSystem& system;
    juce::Component& view;
    PressListener pressListener;
};
