/*
 * Wraps each geometry change of the base state in an event. A setter first lets the base store and
 * constrain the value, then posts, so receivers get the corrected geometry. Sizes and limits post
 * only if something differs, while position, scale and snapping setters post on each call. Zooming
 * writes scale and position together, then constrains and posts once; only zooming applies the
 * minimum and maximum scales.
 */
#include "editing/viewmodels/CoordinateSystem.h"

CoordinateSystem::CoordinateSystem (int initialSnapping, int flags, double minTime, double maxTime, double minValue,
                                    double maxValue)
    : CoordinateState (flags), minTimeScale (minTime), maxTimeScale (maxTime), minValueScale (minValue),
      maxValueScale (maxValue)
{
    // The fields are set directly, so construction neither constrains nor posts; the view starts
    // at its smallest allowed scales.
    snapping = initialSnapping;
    timeScale = minTime;
    valueScale = minValue;
}

CoordinateSystem::~CoordinateSystem() = default;

void CoordinateSystem::post (bool snappingChanged)
{
    // The event stores its own CoordinateState copy, so a receiver keeps the geometry as it was at
    // this post even if further setters run.
    sendEvent (std::make_unique<EventUpdate> (*this, snappingChanged));
}

void CoordinateSystem::postIfViewMoved (Range oldTime, Range oldValue)
{
    // Both axes are compared because constrain() corrects both, whichever limits were set. Limits
    // that leave the view in place post nothing.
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
void CoordinateSystem::setSnapping (int s) { CoordinateState::setSnapping (s); post (true); }

void CoordinateSystem::notifyUpdate() { post(); }

namespace
{
// The scale times factor within its limits, and the position that keeps the anchor's pixel.
std::pair<double, double> zoomedAround (double scale, double position, double factor, double anchor, double minScale,
                                        double maxScale)
{
    const auto product = scale * factor;
    const auto newScale = product < minScale ? minScale : juce::jmin (maxScale, product);
    // The clamped scale enters the ratio, so at a zoom limit the position stays put. Scale 2,
    // position 100, factor 2 and anchor 150 give scale 4 and position 125: the anchor is 100 px
    // away before and after.
    return { newScale, anchor - (scale / newScale) * (anchor - position) };
}
} // namespace

void CoordinateSystem::zoomTimeAround (double factor, double anchor)
{
    std::tie (timeScale, timeLeft) = zoomedAround (timeScale, timeLeft, factor, anchor, minTimeScale, maxTimeScale);
    constrain();
    post();
}

void CoordinateSystem::zoomTime (double factor) { zoomTimeAround (factor, getTimeCenter()); }

void CoordinateSystem::zoomValueAround (double factor, double anchor)
{
    std::tie (valueScale, valueCenter) = zoomedAround (valueScale, valueCenter, factor, anchor, minValueScale, maxValueScale);
    constrain();
    post();
}

void CoordinateSystem::zoomValue (double factor) { zoomValueAround (factor, valueCenter); }

void CoordinateSystem::getSnappingChoiceNames (juce::StringArray& names)
{
    // Names and getSnappingChoiceValues() are parallel lists of eleven entries, so a choice must
    // be added at the same index in both.
    names.add ("Full Quarter");
    for (const auto division : { 2, 4, 6, 8, 12, 16, 24, 32 })
        names.add (juce::String ("_/_ Quarter").replaceFirstOccurrenceOf ("_", "1").replaceFirstOccurrenceOf ("_", juce::String (division)));
    names.add ("Do Not Snap");
    names.add ("Adaptive");
}

juce::Array<int> CoordinateSystem::getSnappingChoiceValues()
{
    return { 1, 2, 4, 6, 8, 12, 16, 24, 32, 0, adaptiveSnapping };
}
