/*
 * Paints a title-bar button as a filled path centred on a flat background, choosing between two
 * glyphs by toggle state and swapping the two colours while highlighted.
 */
#include "ui/toolkit/DocumentWindowButton.h"

#include "ui/toolkit/ApplicationTheme.h"

DocumentWindowButton::DocumentWindowButton (const juce::String& name, juce::Colour colour, juce::Path normal,
                                            juce::Path toggled)
    : juce::Button (name), glyphColour (colour), normalGlyph (std::move (normal)), toggledGlyph (std::move (toggled))
{
}

DocumentWindowButton::~DocumentWindowButton() = default;

void DocumentWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Under any other look-and-feel the cast gives null and a plain grey stands in.
    const auto* theme = dynamic_cast<ApplicationTheme*> (&getLookAndFeel());
    const auto background = theme != nullptr ? theme->getScheme().getColour (ApplicationTheme::ColourScheme::widgetBackground)
                                              : juce::Colour (0xFF808080);
    g.fillAll (background);

    // Fading happens before the swap, so a highlighted button that is pressed or disabled gets a
    // faded fill behind a full-strength glyph.
    auto colour = isEnabled() && ! down ? glyphColour : glyphColour.withAlpha (0.6f);
    if (highlighted)
    {
        g.fillAll (colour);
        colour = background;
    }

    const auto h = (float) getHeight();
    // A 30-high button gets a 12 x 12 box, whatever its width.
    const auto side = juce::jmax (0.0f, 0.4f * h);
    const auto box = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());
    const auto& glyph = getToggleState() ? toggledGlyph : normalGlyph;
    g.setColour (colour);
    g.fillPath (glyph, glyph.getTransformToScaleToFit (box, true));
}
