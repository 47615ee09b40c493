/*
 * Picks one of three stored paint functions by the button's state and runs it with a fresh
 * UnaliasingContext. The constructors fill all three, with translucent rectangles or with a
 * template's glyph, and owners may replace them later. The template painters look their colours up
 * on each call, so a changed colour shows at the next repaint.
 */
#include "ui/toolkit/GraphicalButton.h"

#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/ThemeColourIds.h"

namespace
{
GraphicalButton::PaintFunction fillBounds (juce::Colour colour)
{
    return [colour] (juce::Graphics& g, UnaliasingContext* ctx) {
        g.setColour (colour);
        g.fillRect (ctx->getSnappedLocalBounds());
    };
}

// The link is the one template with an on state. The answer goes to the delegated constructor,
// which has set up the toggling before the switch over the templates runs.
bool isToggleTemplate (GraphicalButton::ContentTemplate t) { return t == GraphicalButton::linkTemplate; }

void drawLink (juce::Graphics& g, const juce::Component& button, bool on)
{
    const auto linkColour = on ? button.findColour (ThemeColourIds::buttonGlyphOff)
                               : button.findColour (ThemeColourIds::buttonOff).brighter (0.1f);
    g.setColour (linkColour);
    g.drawRoundedRectangle (1.5f, 5.5f, 14.0f, 6.0f, 3.0f, 1.0f);
    if (! on)
    {
        // The window background breaks the chain in the middle.
        g.setColour (button.findColour (ThemeColourIds::windowBackground));
        g.drawRoundedRectangle (6.5f, 5.5f, 4.0f, 6.0f, 3.0f, 1.0f);
        // The gap was drawn in the background colour, so the link's own has to be set again for
        // the centre line.
        g.setColour (linkColour);
    }
    g.drawVerticalLine (8, 5.0f, 12.0f);
}
} // namespace

// downPaint can copy normalPaint because members are initialised in the order of their
// declaration, where normalPaint comes first. It is a copy: replacing normalPaint later leaves
// downPaint as it was.
GraphicalButton::GraphicalButton (bool toggle)
    : juce::Button ("GraphicalButton"), normalPaint (fillBounds (juce::Colour (0x80FFFFFF))),
      overPaint (fillBounds (juce::Colour (0x80000000))), downPaint (normalPaint), isToggleButton (toggle)
{
    setClickingTogglesState (toggle);
}

GraphicalButton::GraphicalButton (ContentTemplate t) : GraphicalButton (isToggleTemplate (t))
{
    switch (t)
    {
        case closeTemplate:
            normalPaint = [this] (juce::Graphics& g, UnaliasingContext*) { drawCrossGlyph (g, getWidth(), getHeight(), 4, findColour (ThemeColourIds::titleGlyph)); };
            overPaint = [this] (juce::Graphics& g, UnaliasingContext*) { drawCrossGlyph (g, getWidth(), getHeight(), 4, findColour (ThemeColourIds::titleGlyphHover)); };
            downPaint = normalPaint;
            break;
        case menuTemplate:
            normalPaint = [this] (juce::Graphics& g, UnaliasingContext*) { drawMenuGlyph (g, getWidth(), getHeight(), 5, 4, findColour (ThemeColourIds::titleGlyph)); };
            overPaint = [this] (juce::Graphics& g, UnaliasingContext*) { drawMenuGlyph (g, getWidth(), getHeight(), 5, 4, findColour (ThemeColourIds::titleGlyphHover)); };
            downPaint = normalPaint;
            break;
        case linkTemplate:
            normalPaint = [this] (juce::Graphics& g, UnaliasingContext*) { drawLink (g, *this, false); };
            // A toggle button never paints with overPaint; it is set so that no slot keeps the
            // default rectangle.
            overPaint = normalPaint;
            downPaint = [this] (juce::Graphics& g, UnaliasingContext*) { drawLink (g, *this, true); };
            break;
        case plainTemplate:
        default:
            break;
    }
}

GraphicalButton::~GraphicalButton() = default;

void GraphicalButton::setPaint (const PaintFunction& paint)
{
    normalPaint = paint;
    overPaint = paint;
    downPaint = paint;
}

void GraphicalButton::setEnabledAndFaded (bool enabled)
{
    setAlpha (enabled ? 1.0f : 0.5f);
    setEnabled (enabled);
}

void GraphicalButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::Button::mouseEnter (e);
    onMouseEnter();
}

void GraphicalButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    UnaliasingContext ctx (*this);
    const PaintFunction* chosen = &normalPaint;
    // A toggle button ignores hovering. While held down it previews the state a click leads to: an
    // off button shows downPaint, an on button normalPaint.
    if (! isToggleButton)
        chosen = isDown ? &downPaint : isHighlighted ? &overPaint : &normalPaint;
    else if (getToggleState())
        chosen = isDown ? &normalPaint : &downPaint;
    else
        chosen = isDown ? &downPaint : &normalPaint;
    (*chosen) (g, &ctx);
}
