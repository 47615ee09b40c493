#include "ui/toolkit/AutoScrollBehavior.h"

#include "ui/toolkit/FunctionalTimer.h"

namespace
{
struct AutoScrollShared
{
    juce::Array<AutoScrollBehavior*> instances;
    std::unique_ptr<FunctionalTimer> timer;
};

AutoScrollShared& shared()
{
    static AutoScrollShared state;
    return state;
}

constexpr int autoScrollTimerHz = 30;
} // namespace

AutoScrollBehavior::AutoScrollBehavior (CoordinateSystem& s) : system (s)
{
    auto& state = shared();
    if (state.instances.isEmpty())
    {
        state.timer = std::make_unique<FunctionalTimer> ([] {
            // Copied: an instance may be destroyed by the view it notifies.
            const auto instances = shared().instances;
            for (auto* instance : instances)
                if (shared().instances.contains (instance))
                    instance->updateAutoScroll();
        });
        state.timer->startTimerHz (autoScrollTimerHz);
    }
    state.instances.add (this);
}

AutoScrollBehavior::~AutoScrollBehavior()
{
    auto& state = shared();
    state.instances.removeAllInstancesOf (this);
    if (state.instances.isEmpty())
        state.timer.reset();
}

bool AutoScrollBehavior::isTimerRunning() { return shared().timer != nullptr; }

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
