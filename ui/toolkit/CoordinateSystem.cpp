/*
 * Changes the view's geometry and announces it with an EventUpdate. The setters first update
 * CoordinateState and then call post: size changes notify when the value differs, limit changes
 * when the visible range moved, and the scroll and scale setters on each call. The zooms write the
 * fields directly, so they call constrain themselves before posting.
 */
#include "ui/toolkit/CoordinateSystem.h"

CoordinateSystem::CoordinateSystem (int initialSnapping, int flags, double minTime, double maxTime, double minValue,
                                    double maxValue)
    : CoordinateState (flags), minTimeScale (minTime), maxTimeScale (maxTime), minValueScale (minValue),
      maxValueScale (maxValue)
{
    snapping = initialSnapping;
    // The view starts at both minimum scales, fully zoomed out.
    timeScale = minTime;
    valueScale = minValue;
}

CoordinateSystem::~CoordinateSystem() = default;

void CoordinateSystem::post (bool snappingChanged)
{
    sendEvent (std::make_unique<EventUpdate> (*this, snappingChanged));
}

void CoordinateSystem::postIfViewMoved (Range oldTime, Range oldValue)
{
    if (getTimeViewRange() != oldTime || getValueViewRange() != oldValue)
        post();
}

void CoordinateSystem::setHeight (double h) { setHeight (h, true); }
void CoordinateSystem::setWidth (double w) { setWidth (w, true); }

void CoordinateSystem::setHeight (double h, bool notify)
{
    const auto changed = h != height;
    CoordinateState::setHeight (h);
    if (changed && notify)
        post();
}

void CoordinateSystem::setWidth (double w, bool notify)
{
    const auto changed = w != width;
    CoordinateState::setWidth (w);
    if (changed && notify)
        post();
}

void CoordinateSystem::setTimeLimits (double lo, double hi)
{
    // The ranges are read first so that postIfViewMoved can tell whether the new limits shifted
    // the view.
    const auto oldTime = getTimeViewRange(), oldValue = getValueViewRange();
    CoordinateState::setTimeLimits (lo, hi);
    postIfViewMoved (oldTime, oldValue);
}

void CoordinateSystem::setValueLimits (double lo, double hi)
{
    const auto oldTime = getTimeViewRange(), oldValue = getValueViewRange();
    CoordinateState::setValueLimits (lo, hi);
    postIfViewMoved (oldTime, oldValue);
}

void CoordinateSystem::setTimeLeft (double t) { CoordinateState::setTimeLeft (t); post(); }
void CoordinateSystem::setTimeRight (double t) { CoordinateState::setTimeRight (t); post(); }
void CoordinateSystem::setTimeScale (double s) { CoordinateState::setTimeScale (s); post(); }
void CoordinateSystem::setValueCenter (double v) { CoordinateState::setValueCenter (v); post(); }
void CoordinateSystem::setValueScale (double s) { CoordinateState::setValueScale (s); post(); }
// The true marks the event as a snapping change.
void CoordinateSystem::setSnapping (int s) { CoordinateState::setSnapping (s); post (true); }

void CoordinateSystem::notifyUpdate() { post(); }

void CoordinateSystem::zoomTimeAround (double factor, double anchor)
{
    const auto oldScale = timeScale;
    const auto product = timeScale * factor;
    const auto newScale = product < minTimeScale ? minTimeScale : juce::jmin (maxTimeScale, product);
    timeScale = newScale;
    // Keeps the anchor at the same pixel: with scale 2, left 0, anchor 100 and factor 2, the scale
    // becomes 4 if the limits allow it and left becomes 100 - 0.5 * 100 = 50, so the anchor stays
    // 200 pixels in. The ratio uses the clamped scale, so zooming further at a limit moves nothing
    // here.
    timeLeft = anchor - (oldScale / newScale) * (anchor - timeLeft);
    constrain();
    post();
}

void CoordinateSystem::zoomTime (double factor) { zoomTimeAround (factor, getTimeCenter()); }

void CoordinateSystem::zoomValueAround (double factor, double anchor)
{
    const auto oldScale = valueScale;
    const auto product = valueScale * factor;
    const auto newScale = product < minValueScale ? minValueScale : juce::jmin (maxValueScale, product);
    valueScale = newScale;
    // The same rule applied to the centre: with centre 60, anchor 70 and a doubled scale, the new
    // centre is 65.
    valueCenter = anchor - (oldScale / newScale) * (anchor - valueCenter);
    constrain();
    post();
}

void CoordinateSystem::zoomValue (double factor) { zoomValueAround (factor, valueCenter); }

void CoordinateSystem::getSnappingChoiceNames (juce::StringArray& names)
{
    names.add ("Full Quarter");
    // The first underscore becomes 1 and the second the division, as in "1/6 Quarter".
    for (const auto division : { 2, 4, 6, 8, 12, 16, 24, 32 })
        names.add (juce::String ("_/_ Quarter").replaceFirstOccurrenceOf ("_", "1").replaceFirstOccurrenceOf ("_", juce::String (division)));
    names.add ("Do Not Snap");
    names.add ("Adaptive");
}

juce::Array<int> CoordinateSystem::getSnappingChoiceValues()
{
    // Must keep the order of getSnappingChoiceNames, as the two lists match by position: index 3
    // is "1/6 Quarter" there and 6 here.
    return { 1, 2, 4, 6, 8, 12, 16, 24, 32, 0, adaptiveSnapping };
}
