#include "ui/toolkit/AutoScrollBehavior.h"

#include "ui/toolkit/FunctionalTimer.h"

namespace
{
constexpr int autoScrollTimerHz = 30;

// A drag needs a held mouse button: the timer ticks from a press on a view to its release, and
// sleeps otherwise. A release the view never hears (it went away mid-drag) ends it on the next tick.
struct AutoScrollShared
{
    void tick()
    {
        if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        {
            timer.stopTimer();
            return;
        }
        // Copied: an instance may be destroyed by the view it notifies.
        const auto notified = instances;
        for (auto* instance : notified)
            if (instances.contains (instance))
                instance->updateAutoScroll();
    }

    juce::Array<AutoScrollBehavior*> instances;
    int manualTicks = 0; // the ticks a test steps, while it holds the timer
    FunctionalTimer timer { [this] { tick(); } };
};

AutoScrollShared& shared()
{
    static AutoScrollShared state;
    return state;
}
} // namespace

void AutoScrollBehavior::PressListener::mouseDown (const juce::MouseEvent&)
{
    if (shared().manualTicks == 0)
        shared().timer.startTimerHz (autoScrollTimerHz);
}

void AutoScrollBehavior::PressListener::mouseUp (const juce::MouseEvent&) { shared().timer.stopTimer(); }

// Listening on the view rather than the whole desktop: a global listener makes the framework poll
// the mouse ten times a second for as long as it is registered.
AutoScrollBehavior::AutoScrollBehavior (CoordinateSystem& s, juce::Component& v) : system (s), view (v)
{
    shared().instances.add (this);
    view.addMouseListener (&pressListener, true);
}

AutoScrollBehavior::~AutoScrollBehavior()
{
    view.removeMouseListener (&pressListener);
    auto& state = shared();
    state.instances.removeAllInstancesOf (this);
    if (state.instances.isEmpty())
        state.timer.stopTimer();
}

bool AutoScrollBehavior::isTimerRunning() { return shared().timer.isTimerRunning(); }

AutoScrollBehavior::ManualTicks::ManualTicks()
{
    ++shared().manualTicks;
    shared().timer.stopTimer();
}

AutoScrollBehavior::ManualTicks::~ManualTicks() { --shared().manualTicks; }

void AutoScrollBehavior::tick() { shared().tick(); }

double AutoScrollBehavior::getHorizontalAutoScrollStep (double overshoot)
{
    const auto quarter = (double) Blicks::perQuarter;
    return juce::jlimit (-quarter, quarter, 2.0 * overshoot);
}

double AutoScrollBehavior::getVerticalAutoScrollStep (double overshoot) { return overshoot < 0.0 ? -0.5 : 0.5; }

void AutoScrollBehavior::updateAutoScroll()
{
    if (shouldAutoScroll())
        performAutoScroll();
}

void AutoScrollBehavior::performAutoScroll()
{
    const auto position = getAutoScrollPosition();
    const auto [t, v] = system.pixelToModel (position.x, position.y);
    const auto [left, right] = system.getTimeViewRange();
    const auto [bottom, top] = system.getValueViewRange();

    const auto g = t < left ? getHorizontalAutoScrollStep (t - left) : t > right ? getHorizontalAutoScrollStep (t - right) : 0.0;
    const auto s = v < bottom ? getVerticalAutoScrollStep (v - bottom) : v > top ? getVerticalAutoScrollStep (v - top) : 0.0;
    if (g == 0.0 && s == 0.0)
        return;
    if (g != 0.0)
        system.setTimeLeft (left + g);
    if (s != 0.0)
        system.setValueCenter (system.getValueCenter() + s);
    autoScrolled();
}
