/*
 * Converts pointer positions along a horizontal track into a stepped, clamped value and reports
 * changes through onValueChange. Gestures, typed entry and setValue store through roundAndClamp,
 * while setRange only clamps. Drags report with isFinal false and the release reports once with
 * true. The subclass supplies the insets, the thumb bounds and the ending of text entry, which the
 * setters call before touching the value or range.
 */
#include "ui/toolkit/SliderBase.h"

#include "ui/toolkit/NumberFormat.h"

#include <cmath>

namespace
{
// An empty range would make every position formula divide by zero; it becomes one unit wide.
double nonEmptyMaximum (double minimum, double maximum)
{
    const auto top = juce::jmax (maximum, minimum);
    return top > minimum ? top : minimum + 1.0;
}

std::function<juce::String (double)> printfFormatter (const juce::String& unit, const juce::String& format)
{
    return [unit, format] (double v) {
        auto text = NumberFormat::format (format, v);
        return unit.isEmpty() ? text : text + " " + unit;
    };
}
} // namespace

SliderBase::SliderBase (std::function<juce::String (double)> toText, double min, double max, double step, double initialValue)
    : valueToText (std::move (toText)), value (initialValue), interval (step), minimum (min),
      maximum (nonEmptyMaximum (min, max))
{
}

SliderBase::SliderBase (const juce::String& unit, const juce::String& format, double min, double max, double step,
                        double initialValue)
    : SliderBase (printfFormatter (unit, format), min, max, step, initialValue)
{
}

SliderBase::~SliderBase() = default;

void SliderBase::finishTextEdit (bool) {}

double SliderBase::roundAndClamp (double v) const
{
    // Steps count from zero, not from the minimum, and the clamp comes last so the ends stay
    // reachable off the grid: with step 3 and maximum 10, 10.6 rounds to 12 and is held to 10. An
    // interval of zero or less turns rounding off.
    if (interval > 0.0)
        v = std::round (v / interval) * interval;
    return juce::jlimit (minimum, maximum, v);
}

double SliderBase::getOrigin() const noexcept
{
    return minimum > 0.0 ? minimum : juce::jmin (maximum, 0.0);
}

void SliderBase::setValue (double newValue, bool notify)
{
    finishTextEdit (false);
    // Compared before rounding, so with step 1 a call with 3.2 while 3 is held still reports 3 if
    // notify is set. An override lets an equal value through because it must be cleared.
    if (newValue != value || std::isnan (newValue) || std::isnan (value) || textOverride.isNotEmpty())
    {
        textOverride.clear();
        value = roundAndClamp (newValue);
        if (notify)
            onValueChange (value, false, true);
    }
    repaint();
}

void SliderBase::setTextOverride (const juce::String& text)
{
    finishTextEdit (false);
    textOverride = text;
    repaint();
}

bool SliderBase::setRange (double newMinimum, double newMaximum, double newInterval, bool notify)
{
    if (! (juce::jmax (newMaximum, newMinimum) > newMinimum))
        return false;

    finishTextEdit (false);
    interval = newInterval;
    minimum = newMinimum;
    maximum = juce::jmax (newMaximum, newMinimum);
    // A value inside the new range is kept as it is, even when it is off the new interval.
    if (value < minimum || value > maximum)
    {
        value = juce::jlimit (minimum, maximum, value);
        if (notify)
            onValueChange (value, false, true);
    }
    repaint();
    return true;
}

juce::String SliderBase::getText() const
{
    // A disabled slider shows a formatted zero, whatever value or override it holds.
    if (! isEnabled())
        return valueToText (0.0);
    return textOverride.isNotEmpty() ? textOverride : valueToText (value);
}

int SliderBase::getXForValue (double v) const
{
    // With width 120, insets of 10 and range 0 to 50, value 25 lands at 10 + 0.5 * 100 = 60.
    const auto track = getWidth() - getLeftInset() - getRightInset();
    return juce::roundToInt (getLeftInset() + (v - minimum) / (maximum - minimum) * track);
}

int SliderBase::getPositionForValue (bool padded, double v) const
{
    return padded ? getXForValue (v) : juce::roundToInt ((v - minimum) / (maximum - minimum) * getWidth());
}

double SliderBase::getValueForPosition (int x, bool padded) const
{
    const auto left = padded ? getLeftInset() : 0;
    const auto track = padded ? getWidth() - getLeftInset() - getRightInset() : getWidth();
    // Insets can use up the whole width, leaving no track to divide by.
    if (track <= 0)
        return minimum;
    return minimum + (maximum - minimum) * (x - left) / track;
}

double SliderBase::valueForPointer (int pointerX, bool fineControl) const
{
    auto v = getValueForPosition (pointerX, true);
    // Fine control covers a fifth of the distance from the value at the press: from 10 with the
    // pointer at 60 it gives 60 - 40 = 20.
    if (fineControl)
        v += (dragStartValue - v) * 0.8;
    return roundAndClamp (v);
}

void SliderBase::storeTypedValue (double v, bool textWasEmpty)
{
    value = roundAndClamp (v);
    repaint();
    onValueChange (value, textWasEmpty, true);
}

juce::Rectangle<float> SliderBase::snappedBar (const UnaliasingContext& ctx, float x0, float x1, float y, int thickness)
{
    const auto p = ctx.toPhysical (juce::Rectangle<float>::leftTopRightBottom (x0, y, x1, y + (float) thickness));
    const auto left = (int) UnaliasingContext::nearest (p.getX());
    const auto top = (int) UnaliasingContext::nearest (p.getY());
    const auto right = (int) UnaliasingContext::nearest (p.getRight());
    // The height comes from the thickness alone, so it does not vary with y: 3 at scale 1.5 gives
    // 5 rows.
    const auto rows = (int) std::ceil ((float) thickness * ctx.scale);
    return ctx.fromPhysical (juce::Rectangle<int> (left, top, right - left, rows));
}

void SliderBase::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;

    finishTextEdit (true);
    textOverride.clear();
    const auto thumb = getThumbBounds();
    const auto bandTop = juce::jmin ((float) getHeight(), thumb.getY());
    if ((float) e.y < bandTop)
        return;

    if ((float) e.x >= thumb.getX() && (float) e.x < thumb.getRight())
    {
        isDragging = true;
        dragStartValue = value;
        // Keeps the grabbed point under the pointer: a thumb centred on 60 and pressed at 57 gives
        // 3, so dragging to 67 means 70.
        dragOffset = getXForValue (value) - e.x;
    }
    else if (e.x >= 0 && e.x < getWidth())
    {
        // Saved before the jump, so that Ctrl measures from the old value. The jump itself is
        // reported by the next drag or the release.
        dragStartValue = value;
        value = valueForPointer (e.x, e.mods.isCtrlDown());
        isDragging = true;
        dragOffset = 0;
    }
    repaint();
}

void SliderBase::mouseDrag (const juce::MouseEvent& e)
{
    if (! isDragging)
        return;
    value = valueForPointer (dragOffset + e.x, e.mods.isCtrlDown());
    onValueChange (value, false, false);
    repaint();
}

void SliderBase::mouseUp (const juce::MouseEvent&)
{
    if (! isDragging)
        return;
    // The final report goes out while isDraggingValue() is still true.
    onValueChange (value, false, true);
    isDragging = false;
    repaint();
}
