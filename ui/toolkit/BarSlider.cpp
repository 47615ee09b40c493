/*
 * Paints a value as a bar and a labelled thumb, both placed by the base class's mapping from value
 * to x. The start value doubles as the default, and a double-click writes it into the same field
 * that paint reads, then reports it and repaints. While the slider is disabled or textOverride
 * holds text, painting stops after the track.
 */
#include "ui/toolkit/BarSlider.h"

#include "ui/toolkit/ThemeColourIds.h"

BarSlider::BarSlider (const juce::String& unit, const juce::String& format, double min, double max, double step,
                      double initialValue)
    : SliderBase (unit, format, min, max, step, initialValue), defaultValue (initialValue)
{
}

BarSlider::~BarSlider() = default;

// The 15 subtracted is half the thumb's width, which centres the thumb on the value's x. A height
// of 40 puts its top at 14 and its bottom at 26.
juce::Rectangle<float> BarSlider::getThumbBounds() const
{
    return { (float) (getXForValue (value) - 15), (float) (getHeight() / 2 - 6), 30.0f, 12.0f };
}

void BarSlider::mouseDoubleClick (const juce::MouseEvent&)
{
    if (value == defaultValue)
        return;
    value = defaultValue;
    onValueChange (value, false, true);
    repaint();
}

void BarSlider::paint (juce::Graphics& g)
{
    const UnaliasingContext ctx (*this);
    const auto w = getWidth(), h = getHeight();
    const auto origin = getOrigin();
    // The bar starts at the component's edge when the origin is the minimum or maximum, and
    // otherwise at the x of zero.
    const auto originX = origin == minimum ? 0 : origin == maximum ? w : getXForValue (0.0);
    const auto barY = (float) (h / 2 - barThickness / 2);

    g.setColour (findColour (ThemeColourIds::sliderTrack));
    g.fillRect (snappedBar (ctx, 0.0f, (float) w, barY, barThickness));
    if (! isEnabled() || textOverride.isNotEmpty())
        return;

    const auto valueX = getXForValue (value);
    g.setColour (findColour (ThemeColourIds::sliderValueBar));
    g.fillRect (snappedBar (ctx, (float) juce::jmin (originX, valueX), (float) juce::jmax (originX, valueX), barY, barThickness));

    const auto thumb = ctx.toPhysical (getThumbBounds());
    const juce::Rectangle<int> physical ((int) UnaliasingContext::nearest (thumb.getX()), (int) UnaliasingContext::nearest (thumb.getY()),
                                         (int) UnaliasingContext::nearest (thumb.getWidth()), (int) UnaliasingContext::nearest (thumb.getHeight()));
    g.setColour (haloColour);
    g.fillRoundedRectangle (ctx.fromPhysical (physical.expanded (2)), 2.0f);
    g.setColour (findColour (isDragging ? ThemeColourIds::sliderThumbDragging : ThemeColourIds::sliderThumb));
    g.fillRoundedRectangle (ctx.fromPhysical (physical), 2.0f);

    g.setColour (findColour (ThemeColourIds::barSliderThumbText));
    g.setFont (juce::Font (14.0f));
    g.drawText (getText(), getThumbBounds(), juce::Justification::centred, false);
}
