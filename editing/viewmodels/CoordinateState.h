// The view geometry of an editor as a plain value: time in blicks along x, a value along y
// (growing upward), view size, limits, scales, snapping grid and link flags, with the
// conversions between model and pixels. Copied freely; message thread only.
#pragma once

#include "model/Blicks.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <utility>

class CoordinateState
{
public:
    using Range = std::pair<double, double>;

    enum LinkFlags
    {
        linkTimePosition = 1,
        linkTimeLimits = 2,
        linkWidth = 4,
        linkValuePosition = 8,
        linkValueLimits = 16,
        linkHeight = 32,
        linkEverything = 255,
        linkTimeAxisOnly = 7
    };

    static constexpr int adaptiveSnapping = 65281;

    explicit CoordinateState (int linkFlags);
    virtual ~CoordinateState() = default;
    CoordinateState (const CoordinateState&) = default;
    CoordinateState& operator= (const CoordinateState&) = default;

    virtual void setHeight (double h);
    virtual void setWidth (double w);
    virtual void setTimeLimits (double lo, double hi);
    virtual void setValueLimits (double lo, double hi);
    virtual void setTimeLeft (double t);
    virtual void setTimeRight (double t);
    virtual void setTimeScale (double pxPerBlick);
    virtual void setValueCenter (double v);
    virtual void setValueScale (double pxPerUnit);
    virtual void setSnapping (int snapping);

    Range getTimeViewRange() const;
    Range getValueViewRange() const;
    Range getTimeLimits() const noexcept { return timeLimits; }
    Range getValueLimits() const noexcept { return valueLimits; }
    double getTimePxPerUnit() const noexcept { return timeScale; }
    double getValuePxPerUnit() const noexcept { return valueScale; }
    double getValueCenter() const noexcept { return valueCenter; }
    double getTimeCenter() const noexcept { return timeLeft + width / timeScale * 0.5; }
    double getWidth() const noexcept { return width; }
    double getHeight() const noexcept { return height; }
    int getSnapping() const noexcept { return snapping; }
    int getLinkFlags() const noexcept { return linkFlags; }

    // Far off the view a position stops at farthestPixel, so that whatever takes it as a whole
    // pixel (a component's bounds, a line) stays within int however far the time axis reaches.
    static constexpr double farthestPixel = double (1 << 24);
    double timeToPixel (double t) const noexcept { return juce::jlimit (-farthestPixel, farthestPixel, (t - timeLeft) * timeScale); }
    double pixelToTime (double x) const noexcept { return x / timeScale + timeLeft; }
    double valueToPixel (double v) const { return (getValueViewRange().second - v) * valueScale; }
    double pixelToValue (double y) const { return getValueViewRange().second - y / valueScale; }
    std::pair<double, double> modelToPixel (double t, double v) const { return { timeToPixel (t), valueToPixel (v) }; }
    std::pair<double, double> pixelToModel (double x, double y) const { return { pixelToTime (x), pixelToValue (y) }; }

    int64_t snap (int64_t blicks) const;
    int getSnapDivision() const;
    int getGridDivision() const;

    // Copies the snapping and the parts this state's link flags select; posts nothing.
    void syncFrom (const CoordinateState& source);
    void ensureTimeVisible (double t);
    void ensureValueVisible (double v);

protected:
    // Keeps the visible ranges inside the limits.
    void constrain();
    // The grid step of adaptive snapping: the smallest power-of-two division that is 10 px wide.
    int64_t adaptiveStep() const;

    double width = 800.0;
    double height = 600.0;
    Range timeLimits { 0.0, 1000.0 };
    Range valueLimits { -100.0, 100.0 };
    double timeLeft = 0.0;
    double valueCenter = 0.0;
    double timeScale = 1.0;
    double valueScale = 1.0;
    int linkFlags;
    int snapping = 0;
};
