/*
 * Turns wheel and pinch events into signed directions for the scroll and zoom actions, which a
 * view may replace. Settings are read afresh for each wheel event. Wheel deltas count by sign
 * alone, so a large delta moves the view no further than a small one, while a pinch is scaled by
 * its size.
 */
#include "ui/toolkit/CoordinateSystemController.h"

namespace
{
constexpr float wheelThreshold = 0.001f;

double sign (float delta) { return delta > 0.0f ? 1.0 : -1.0; }
double reversedIf (bool reversed, double d) { return reversed ? -d : d; }
} // namespace

CoordinateSystem::Controller::Controller (CoordinateSystem& s, std::function<NavigationModifiers()> settings)
    : system (s), readSettings (std::move (settings))
{
    horizontalScroll = [this] (double d, const juce::MouseEvent&) {
        const auto [left, right] = system.getTimeViewRange();
        // One step moves a tenth of the visible range: at 1000 to 1400 a direction of 1 sets left
        // to 960.
        system.setTimeLeft (left - (right - left) * 0.1 * d);
    };
    verticalScroll = [this] (double d, const juce::MouseEvent&) { system.setValueCenter (system.getValueCenter() + d); };
    horizontalZoom = [this] (double d, const juce::MouseEvent& e) {
        system.zoomTimeAround (1.0 + 0.2 * d, system.pixelToTime (e.position.x));
    };
}

void CoordinateSystem::Controller::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto settings = readSettings();
    const auto mods = e.mods;

    if (settings.twoDimensionalWheel && ! (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown()))
    {
        // Both axes may act on one event here.
        if (std::abs (wheel.deltaX) >= wheelThreshold)
            horizontalScroll (reversedIf (settings.horizontalNavigationReversed, sign (wheel.deltaX)), e);
        if (std::abs (wheel.deltaY) >= wheelThreshold)
            verticalScroll (reversedIf (settings.verticalNavigationReversed, sign (wheel.deltaY)), e);
        return;
    }

    if (std::abs (wheel.deltaY) < wheelThreshold)
        return;
    const auto d = sign (wheel.deltaY);
    // Ctrl wins when Shift is held too, and if two settings name the same modifier, the first
    // match below takes the event.
    const juce::String modifier = mods.isCtrlDown() ? "Command" : mods.isShiftDown() ? "Shift" : "";

    if (modifier == settings.horizontalNavigation)
        horizontalScroll (reversedIf (settings.horizontalNavigationReversed, d), e);
    else if (modifier == settings.horizontalZooming)
        horizontalZoom (reversedIf (settings.horizontalZoomingReversed, d), e);
    else if (modifier == settings.verticalNavigation)
        verticalScroll (reversedIf (settings.verticalNavigationReversed, d), e);
}

void CoordinateSystem::Controller::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    const auto a = scaleFactor - 1.0f;
    if (std::abs (a) < wheelThreshold)
        return;
    // A scaleFactor of 1.05 gives 0.2, which the default zoom turns into a factor of 1.04.
    horizontalZoom (4.0 * a, e);
}
