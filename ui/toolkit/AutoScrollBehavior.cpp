#include "ui/toolkit/AutoScrollBehavior.h"

#include "ui/toolkit/FunctionalTimer.h"

namespace
{
constexpr int autoScrollTimerHz = 30;

// A drag needs a held mouse button: the timer ticks from a press anywhere in the application to
// its release, and sleeps otherwise.
struct AutoScrollShared : juce::MouseListener
{
    juce::Array<AutoScrollBehavior*> instances;
    FunctionalTimer timer { [this] {
        // Copied: an instance may be destroyed by the view it notifies.
        const auto notified = instances;
        for (auto* instance : notified)
            if (instances.contains (instance))
                instance->updateAutoScroll();
    } };

    void mouseDown (const juce::MouseEvent&) override { timer.startTimerHz (autoScrollTimerHz); }
    void mouseUp (const juce::MouseEvent&) override { timer.stopTimer(); }
};

AutoScrollShared& shared()
{
    static AutoScrollShared state;
    return state;
}
} // namespace

AutoScrollBehavior::AutoScrollBehavior (CoordinateSystem& s) : system (s)
{
    auto& state = shared();
    if (state.instances.isEmpty())
        juce::Desktop::getInstance().addGlobalMouseListener (&state);
    state.instances.add (this);
}

AutoScrollBehavior::~AutoScrollBehavior()
{
    auto& state = shared();
    state.instances.removeAllInstancesOf (this);
    if (state.instances.isEmpty())
    {
        state.timer.stopTimer();
        juce::Desktop::getInstance().removeGlobalMouseListener (&state);
    }
}

bool AutoScrollBehavior::isTimerRunning() { return shared().timer.isTimerRunning(); }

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
