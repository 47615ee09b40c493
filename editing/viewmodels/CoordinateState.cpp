/*
 * Keeps a two-axis view inside its limits and derives snapping and grid steps from its zoom. The
 * geometry setters store one value and then run constrain(), which may shift the position or
 * change the scale, so a value read back can differ from the one set. syncFrom() copies the
 * selected fields directly instead and constrains once at the end. The snapping methods work from
 * the snapping choice and the time scale.
 */
#include "editing/viewmodels/CoordinateState.h"

namespace
{
constexpr int64_t finestAdaptiveStep = Blicks::perQuarter / 256;
} // namespace

CoordinateState::CoordinateState (int flags) : linkFlags (flags) {}

void CoordinateState::setHeight (double h) { height = h; constrain(); }
void CoordinateState::setWidth (double w) { width = w; constrain(); }

void CoordinateState::setTimeLimits (double lo, double hi)
{
    // Reversed limits collapse to the single point hi, so constrain() does not meet a negative
    // limit span.
    timeLimits = lo > hi ? Range { hi, hi } : Range { lo, hi };
    constrain();
}

void CoordinateState::setValueLimits (double lo, double hi)
{
    valueLimits = lo > hi ? Range { hi, hi } : Range { lo, hi };
    constrain();
}

void CoordinateState::setTimeLeft (double t) { timeLeft = t; constrain(); }

void CoordinateState::setTimeRight (double t)
{
    // The right edge is not stored but turned into a left edge with the present width and scale:
    // at 800 px and scale 2, a right edge of 1000 gives 600.
    timeLeft = t - juce::jmax (width / timeScale, 0.0);
    constrain();
}

void CoordinateState::setTimeScale (double s) { timeScale = s; constrain(); }
void CoordinateState::setValueCenter (double v) { valueCenter = v; constrain(); }
void CoordinateState::setValueScale (double s) { valueScale = s; constrain(); }
void CoordinateState::setSnapping (int s) { snapping = s; }

CoordinateState::Range CoordinateState::getTimeViewRange() const
{
    return { timeLeft, juce::jmax (timeLeft + width / timeScale, timeLeft) };
}

CoordinateState::Range CoordinateState::getValueViewRange() const
{
    const auto half = height / valueScale * 0.5;
    const auto bottom = valueCenter - half;
    return { bottom, juce::jmax (valueCenter + half, bottom) };
}

void CoordinateState::constrain()
{
    {
        const auto [left, right] = getTimeViewRange();
        const auto span = right - left;
        const auto limit = timeLimits.second - timeLimits.first;
        auto newLeft = left;
        auto newSpan = span;
        // A view at least as wide as the limits is pinned to them and rescaled: 2000 px at scale 1
        // over 0 to 1000 becomes scale 2. A narrower one only slides: a span of 800 starting at
        // 300 moves back to 200.
        if (span >= limit)
        {
            newLeft = timeLimits.first;
            newSpan = limit;
        }
        else
            newLeft = left < timeLimits.first ? timeLimits.first : juce::jmin (timeLimits.second - span, left);

        // A zero span (empty limits or an empty view) keeps the scale: it cannot be derived.
        if (newSpan != span && newSpan > 0.0)
            timeScale = width / newSpan;
        timeLeft = newLeft;
    }
    {
        const auto [bottom, top] = getValueViewRange();
        const auto span = top - bottom;
        const auto limit = valueLimits.second - valueLimits.first;
        double newBottom, newTop;
        if (span >= limit)
        {
            newBottom = valueLimits.first;
            newTop = valueLimits.second;
        }
        else
        {
            newBottom = bottom < valueLimits.first ? valueLimits.first : juce::jmin (valueLimits.second - span, bottom);
            newTop = newBottom + span;
        }
        const auto newSpan = newTop - newBottom;
        if (newSpan != span && newSpan > 0.0)
            valueScale = height / newSpan;
        // Writing the centre only when an edge differs spares a view already inside the limits
        // from having its centre recomputed through rounded edges.
        if (newBottom != bottom || newTop != top)
            valueCenter = (newBottom + newTop) / 2.0;
    }
}

int64_t CoordinateState::adaptiveStep() const
{
    auto step = finestAdaptiveStep;
    // With a quarter 80 px wide, the step doubles from 0.3125 px up to 10 px, which is an eighth
    // of a quarter, so getSnapDivision() gives 8.
    while ((double) step * timeScale < 10.0 && step < Blicks::perQuarter)
        step *= 2;
    // Past a whole quarter note the division count would reach 0; one quarter is the coarsest grid.
    if (step >= Blicks::perQuarter)
        return Blicks::perQuarter;
    return Blicks::perQuarter / (Blicks::perQuarter / step);
}

int64_t CoordinateState::snap (int64_t p) const
{
    if (snapping == 0)
        return p;

    int64_t step = Blicks::perQuarter;
    if (snapping >= 1 && snapping <= 65280)
        step = Blicks::perQuarter / snapping;
    else if (snapping == adaptiveSnapping)
        step = adaptiveStep();
    const auto half = step / 2;
    // Adding half a step before the truncating division rounds a non-negative position to the
    // nearest step: with step 100, 149 gives 100 and 150 gives 200.
    return ((p + half) / step) * step;
}

int CoordinateState::getSnapDivision() const
{
    if (snapping == 0)
        return 32;
    if (snapping != adaptiveSnapping)
        return snapping;
    return (int) (Blicks::perQuarter / adaptiveStep());
}

int CoordinateState::getGridDivision() const
{
    int64_t step = Blicks::perQuarter;
    double threshold = 5.0;
    if (snapping == adaptiveSnapping)
    {
        step = finestAdaptiveStep;
        threshold = 10.0;
    }
    else if (snapping > 0)
        step = Blicks::perQuarter / snapping;
    else if (snapping < 0)
        step = Blicks::perQuarter;

    // Doubling stops at whole quarter-note multiples too; the division then stays at least 1.
    while ((double) step * timeScale < threshold && step < Blicks::perQuarter)
        step *= 2;
    // Divisions that are not powers of two can overshoot: from 6, the step may go 1/6, 1/3, 2/3,
    // 4/3 of a quarter, whose integer division gives 0.
    return (int) juce::jmax<int64_t> (1, Blicks::perQuarter / step);
}

void CoordinateState::syncFrom (const CoordinateState& source)
{
    snapping = source.snapping;
    if ((linkFlags & linkTimePosition) != 0)
    {
        timeScale = source.timeScale;
        timeLeft = source.timeLeft;
    }
    if ((linkFlags & linkValuePosition) != 0)
    {
        valueScale = source.valueScale;
        valueCenter = source.valueCenter;
    }
    if ((linkFlags & linkTimeLimits) != 0)
        timeLimits = source.timeLimits;
    if ((linkFlags & linkValueLimits) != 0)
        valueLimits = source.valueLimits;
    if ((linkFlags & linkWidth) != 0)
        width = source.width;
    if ((linkFlags & linkHeight) != 0)
        height = source.height;
    // Constraining waits until every linked field is in: an earlier pass could clamp the new
    // position against the old limits, width or scale.
    constrain();
}

void CoordinateState::ensureTimeVisible (double t)
{
    if (timeLeft > t)
        setTimeLeft (t);
    if (t > getTimeViewRange().second)
        setTimeRight (t);
}

void CoordinateState::ensureValueVisible (double v)
{
    auto [bottom, top] = getValueViewRange();
    if (v < bottom)
        setValueCenter (v + (top - bottom) / 2.0);
    std::tie (bottom, top) = getValueViewRange();
    if (v > top)
        setValueCenter (v - (top - bottom) / 2.0);
}
