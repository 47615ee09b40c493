// The theme's drawing of the framework's controls and the fonts it chooses.
#include "ui/toolkit/ApplicationTheme.h"

#include "ui/toolkit/CustomModalDialog.h"
#include "ui/toolkit/FocusCaret.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/ThemeColourIds.h"
#include "ui/toolkit/ThemeSurfaces.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
// Only the immediate parent is tested. A component with no parent gives false, because
// dynamic_cast of a null pointer yields null.
template <typename Type>
bool parentIs (const juce::Component& c)
{
    return dynamic_cast<const Type*> (c.getParentComponent()) != nullptr;
}

// The test is exactly two levels up. The parent is checked before it is dereferenced; a missing
// grandparent needs no check, since the cast turns null into null.
template <typename Type>
bool grandparentIs (const juce::Component& c)
{
    const auto* parent = c.getParentComponent();
    return parent != nullptr && dynamic_cast<const Type*> (parent->getParentComponent()) != nullptr;
}

// The walk starts at the parent, so a component that is itself a Type does not count, and it ends
// with false once the top of the hierarchy is passed.
template <typename Type>
bool hasAncestor (const juce::Component& c)
{
    for (auto* p = c.getParentComponent(); p != nullptr; p = p->getParentComponent())
        if (dynamic_cast<const Type*> (p) != nullptr)
            return true;
    return false;
}

juce::Font themeFont (float height, bool bold = false)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}

// r with each edge on a whole physical pixel, and the box one physical pixel inside it: a
// border drawn between them is one physical pixel wide at any scale.
struct PixelBorder
{
    juce::Rectangle<float> outer, inner;
};

// The edges are rounded and the size is taken from their difference, so the right and bottom edges
// land on pixels too. Rounding the width separately could leave them one pixel off. With physical
// edges at 10 and 21, outer is 11 wide from 10 and inner is 9 wide from 11, leaving one pixel on
// each side.
PixelBorder pixelBorder (const UnaliasingContext& ctx, juce::Rectangle<float> r)
{
    const auto p = ctx.toPhysical (r);
    const auto x0 = (int) UnaliasingContext::nearest (p.getX());
    const auto y0 = (int) UnaliasingContext::nearest (p.getY());
    const auto w0 = (int) UnaliasingContext::nearest (p.getRight()) - x0;
    const auto h0 = (int) UnaliasingContext::nearest (p.getBottom()) - y0;
    // A box under two pixels wide or high gets an inner box of zero size in that direction instead
    // of a negative one.
    return { ctx.fromPhysical (juce::Rectangle<int> (x0, y0, w0, h0)),
             ctx.fromPhysical (juce::Rectangle<int> (x0 + 1, y0 + 1, juce::jmax (w0 - 2, 0), juce::jmax (h0 - 2, 0))) };
}
} // namespace

void ApplicationTheme::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                             bool highlighted, bool down)
{
    const UnaliasingContext ctx (button);
    const auto bounds = button.getLocalBounds().toFloat();

    // Keyboard focus, including focus held by a child of the button, shows as a stronger fill
    // colour instead of a separate ring. A disabled button gets half the opacity.
    auto base = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                    .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    auto outline = button.findColour (juce::ComboBox::outlineColourId).withAlpha (0.7f);

    // A text button placed directly in a CustomModalDialog has its own flat colours, but only
    // while it is neither hovered nor pressed. In those two states it goes back to the background
    // colour passed in and the normal outline.
    const auto restingDialogButton = parentIs<CustomModalDialog> (button)
                                     && dynamic_cast<juce::TextButton*> (&button) != nullptr && ! highlighted && ! down;
    if (restingDialogButton)
    {
        const juce::Colour dialogButton (0xFF484949);
        outline = dialogButton;
        // The choice depends on the visible text, so a button whose caption is reworded or
        // translated takes the other fill.
        base = button.getButtonText() == "Cancel" ? button.findColour (ThemeColourIds::dialogBackground) : dialogButton;
    }
    else if (down)
        base = base.darker (0.1f);
    else if (highlighted)
        base = base.contrasting (0.045f);

    constexpr float radius = 3.0f;
    const auto left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    if (! (left || right || top || bottom))
    {
        // The outline colour fills the whole outer shape and the base colour is then laid over the
        // inner one, so what stays visible around it is the border. The order of the two fills
        // must not change.
        const auto border = pixelBorder (ctx, bounds);
        g.setColour (outline);
        g.fillRoundedRectangle (border.outer, radius);
        g.setColour (base);
        g.fillRoundedRectangle (border.inner, radius);
        return;
    }

    // A button joined to a neighbour gets square corners on the joined side, so a row reads as one
    // strip. The four flags are top left, top right, bottom left and bottom right: with only the
    // left side connected, both left corners are square and both right ones round.
    const auto r = ctx.snapRectangle (bounds, false);
    juce::Path path;
    path.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius, ! (left || top),
                              ! (right || top), ! (left || bottom), ! (right || bottom));
    g.setColour (base);
    g.fillPath (path);
    g.setColour (outline);
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

// Dialog buttons use a fixed size whatever their height. Elsewhere the font is 4 below the button
// height and stops at 15: a height of 17 gives 13, and 19 or more gives 15.
juce::Font ApplicationTheme::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (parentIs<CustomModalDialog> (button))
        return themeFont (16.0f);
    return themeFont ((float) juce::jmin (buttonHeight - 4, 15));
}

void ApplicationTheme::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // The 14 pixel box is centred vertically: a button 24 high puts it at y = 5. An odd height
    // gives a half pixel, such as 5.5 for 25, which drawTickBox then moves to a whole physical
    // pixel.
    drawTickBox (g, button, 0.0f, (float) (button.getHeight() - 14) / 2.0f, 14.0f, 14.0f, button.getToggleState(),
                 button.isEnabled(), highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    g.setFont (themeFont (15.0f));
    // The text begins at 19, which is the 14 pixel box plus a gap of 5, so this trim must follow
    // any change to the box size.
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().withTrimmedLeft (19).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

void ApplicationTheme::changeToggleButtonWidthToFitText (juce::ToggleButton& button)
{
    // From a height of 20 upwards s is 15, the size drawToggleButton draws with. The additions to
    // the text width then come to at least 30 pixels, which covers the 21 that drawToggleButton
    // trims for the box and margins. The height is left as it was.
    const auto s = juce::jmin (0.75f * (float) button.getHeight(), 15.0f);
    const auto textWidth = themeFont (s).getStringWidth (button.getButtonText());
    button.setSize (textWidth + juce::roundToInt (s * 1.1f) + 14, button.getHeight());
}

// The enabled, highlighted and down flags are ignored, so the box looks the same in those states.
// Ticked and empty boxes swap colours: the tick glyph has the same colour that fills an empty box.
void ApplicationTheme::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                   bool ticked, bool, bool, bool)
{
    const UnaliasingContext ctx (component);
    const auto border = pixelBorder (ctx, { x, y, w, h });
    if (ticked)
    {
        g.setColour (component.findColour (juce::ToggleButton::textColourId));
        g.fillRoundedRectangle (border.outer, 2.0f);
        g.setColour (component.findColour (ThemeColourIds::sidePanelTickMark));
        drawTickGlyph (g, border.outer, 1.0f);
        return;
    }
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.fillRoundedRectangle (border.outer, 2.0f);
    g.setColour (component.findColour (ThemeColourIds::sidePanelTickMark));
    g.fillRoundedRectangle (border.inner, 2.0f);
}

juce::Font ApplicationTheme::getAlertWindowTitleFont() { return themeFont (18.0f, true); }
juce::Font ApplicationTheme::getAlertWindowMessageFont() { return themeFont (16.0f); }
juce::Font ApplicationTheme::getAlertWindowFont() { return getAlertWindowMessageFont(); }
juce::Font ApplicationTheme::getPopupMenuFont() { return themeFont (17.0f); }

juce::Font ApplicationTheme::getMenuBarFont (juce::MenuBarComponent& bar, int, const juce::String&)
{
    return themeFont (0.7f * (float) bar.getHeight());
}

// The font follows the box height up to a limit: a height of 18 gives 15.3, and 19 or more gives
// 16.
juce::Font ApplicationTheme::getComboBoxFont (juce::ComboBox& box)
{
    return themeFont (juce::jmin (0.85f * (float) box.getHeight(), 16.0f));
}

juce::Font ApplicationTheme::getLabelFont (juce::Label& label) { return label.getFont(); }

// getTabButtonBestWidth measures with this font. drawTabButton does not call it and sizes its own
// from the tab's text area.
juce::Font ApplicationTheme::getTabButtonFont (juce::TabBarButton&, float depth) { return themeFont (0.6f * depth); }

void ApplicationTheme::fillTextEditorBackground (juce::Graphics& g, int, int height, juce::TextEditor& editor)
{
    const UnaliasingContext ctx (editor);
    const auto bounds = ctx.getSnappedLocalBounds();
    // An editor in an alert window has just this line along its bottom edge, because
    // drawTextEditorOutline returns early for the same parent. The two tests have to stay in step.
    if (parentIs<juce::AlertWindow> (editor))
    {
        g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
        g.fillRect (bounds);
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
        g.fillRect (ctx.horizontalLine (false, 0.0f, (float) height, (float) editor.getWidth()));
    }
    else if (parentIs<CustomModalDialog> (editor))
    {
        g.setColour (editor.findColour (ThemeColourIds::dialogControlFill));
        g.fillRoundedRectangle (bounds, 2.0f);
    }
    else
    {
        // The surface is looked for exactly two levels up, so putting another component between
        // them changes the fill. The casts give both ids one type for the conditional.
        g.setColour (editor.findColour (grandparentIs<StackingSectionSurface> (editor) ? (int) ThemeColourIds::sidePanelControlFill
                                                                                       : (int) juce::TextEditor::backgroundColourId));
        g.fillRect (bounds);
    }
}

void ApplicationTheme::drawTextEditorOutline (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    if (parentIs<juce::AlertWindow> (editor) || ! editor.isEnabled())
        return;

    int colourId = juce::TextEditor::outlineColourId;
    // Focus held by a child of the editor counts as well. A read-only editor keeps the plain
    // outline even when focused, so it doesn't look editable.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        colourId = grandparentIs<StackingSectionSurface> (editor) ? (int) ThemeColourIds::sidePanelOutline
                                                                  : (int) juce::TextEditor::focusedOutlineColourId;
    const UnaliasingContext ctx (editor);
    g.setColour (editor.findColour (colourId));
    g.drawRect (ctx.getSnappedLocalBounds(), 1.0f);
}

void ApplicationTheme::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // A box anywhere inside a choice property has square corners; others are rounded.
    const auto radius = hasAncestor<juce::ChoicePropertyComponent> (box) ? 0.0f : 3.0f;
    int fillId = juce::ComboBox::backgroundColourId;
    // The dialog is tested first, so its fill wins when the box also lies inside a side panel. It
    // must be the direct parent, while the side panel may be at any level above.
    if (parentIs<CustomModalDialog> (box))
        fillId = ThemeColourIds::dialogControlFill;
    else if (hasAncestor<SidePanelFrameSurface> (box))
        fillId = ThemeColourIds::sidePanelControlFill;

    const UnaliasingContext ctx (box);
    const auto r = ctx.snapRectangle (juce::Rectangle<int> (0, 0, width, height).toFloat(), false);
    g.setColour (box.findColour (fillId));
    g.fillRoundedRectangle (r, radius);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, radius, 1.0f);

    // The chevron is placed from the right edge and the integer middle: a box of 100 by 24 puts
    // its origin at (80, 9). Disabling the box fades the arrow, not the fill or outline.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.fillPath (createChevronPath (12, 7, 1.4f),
                juce::AffineTransform::translation ((float) (width - 20), (float) (height / 2 - 3)));
}

void ApplicationTheme::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                      bool vertical, int thumbStart, int thumbSize, bool mouseOver, bool mouseDown)
{
    // thumbStart and thumbSize run along the bar, so they serve as y and height when it is
    // vertical and as x and width otherwise. The thumb is inset by 3 on each side: a 40 long thumb
    // in a bar 12 wide is drawn 34 by 6. Sizes below 6 become zero, not negative.
    const auto thumb = vertical ? juce::Rectangle<int> (x + 3, thumbStart + 3, juce::jmax (width - 6, 0), juce::jmax (thumbSize - 6, 0))
                                : juce::Rectangle<int> (thumbStart + 3, y + 3, juce::jmax (thumbSize - 6, 0), juce::jmax (height - 6, 0));
    const UnaliasingContext ctx (bar);
    g.setColour (bar.findColour (mouseOver || mouseDown ? (int) ThemeColourIds::scrollThumbHover
                                                        : (int) juce::ScrollBar::thumbColourId));
    g.fillRoundedRectangle (ctx.snapRectangle (thumb.toFloat(), false), 2.0f);
}

void ApplicationTheme::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                         float startAngle, float endAngle, juce::Slider& slider)
{
    const auto r = (float) juce::jmin (width, height) / 2.0f;
    const juce::Point<float> centre ((float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f);
    // The position is taken as a proportion from 0 to 1, so 0.5 lies halfway between the two end
    // angles.
    const auto angle = startAngle + position * (endAngle - startAngle);

    const UnaliasingContext ctx (slider);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.fillEllipse (ctx.snapRectangle (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre), false));

    // The pointer stops short of the rim by a quarter of the radius, up to 4 pixels. A radius of
    // 12 gives a gap of 3 and a tip 9 from the centre; 20 gives 4 and 16. Both formulas give 4 at
    // a radius of 16, so there is no jump when resizing.
    const auto k = r / 2.0f < 8.0f ? r / 4.0f : 4.0f;
    // Slider angles run clockwise from the top, while cos and sin start from the right, hence the
    // quarter turn taken off. Angle 0 gives (0, -1), which is straight up because y grows
    // downwards.
    const auto tip = centre + juce::Point<float> (std::cos (angle - juce::MathConstants<float>::halfPi),
                                                  std::sin (angle - juce::MathConstants<float>::halfPi)) * (r - k);
    g.setColour (slider.findColour (juce::Slider::thumbColourId));
    g.drawLine ({ centre, tip }, 1.4f);
}

juce::Label* ApplicationTheme::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    // A label makes a new text editor for each edit, so the centring is applied whenever one is
    // shown. The callback is stored in the label it captures, so the raw pointer does not outlive
    // its target.
    label->onEditorShow = [label] {
        if (auto* editor = label->getCurrentTextEditor())
            editor->setJustification (juce::Justification::centred);
    };
    return label;
}

// The caller takes ownership of the new caret.
juce::CaretComponent* ApplicationTheme::createCaretComponent (juce::Component* keyFocusOwner) { return new FocusCaret (keyFocusOwner); }
