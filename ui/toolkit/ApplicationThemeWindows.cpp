// The theme's drawing of menus, window title bars and buttons, layout bars, group outlines,
// tabs, table headers, property panels and call-out boxes.
#include "ui/toolkit/ApplicationTheme.h"

#include "ui/toolkit/DocumentWindowButton.h"
#include "ui/toolkit/Glyphs.h"
#include "ui/toolkit/ThemeColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

namespace
{
juce::Font boldFont (float height) { return juce::Font (height, juce::Font::bold); }

// Each line becomes a thin closed rectangle 0.15 thick, so the result is meant to be filled, not
// stroked. The callers give coordinates from 0 to 1, which makes the thickness 15 percent of the
// glyph's size.
juce::Path strokedSegments (std::initializer_list<juce::Line<float>> lines)
{
    juce::Path outline;
    for (const auto& line : lines)
    {
        juce::Path segment;
        segment.addLineSegment (line, 0.15f);
        outline.addPath (segment);
    }
    return outline;
}
} // namespace

// Left empty on purpose of the override: nothing is painted, so whatever lies behind the bar shows
// between the items.
void ApplicationTheme::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&) {}

void ApplicationTheme::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& text,
                                        bool mouseOverItem, bool menuOpen, bool, juce::MenuBarComponent& bar)
{
    // An item keeps its highlight while its menu is open, even after the mouse has moved off it.
    // At rest no fill is drawn, just light text.
    if (menuOpen || mouseOverItem)
    {
        g.fillAll (juce::Colour (0xFF555555));
        g.setColour (juce::Colour (0xFF000000));
    }
    else
        g.setColour (juce::Colour (0xFFD3D3D3));
    g.setFont (getMenuBarFont (bar, itemIndex, text));
    g.drawFittedText (text, 0, 0, width, height, juce::Justification::centred, 1);
}

void ApplicationTheme::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (findColour (ThemeColourIds::sidePanelOutline));
    // The one pixel border is drawn inside the menu's bounds and after the fill, which would
    // otherwise cover it.
    g.drawRect (0, 0, width, height, 1);
}

void ApplicationTheme::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                          bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                          const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    // A separator is a one pixel line through the middle of its row, inset by 5 at each end. A row
    // 9 high skips 4 pixels and draws on the fifth. Both limits keep a very small area from giving
    // a negative width or a skip beyond its height.
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.setWidth (juce::jmax (r.getWidth(), 0));
        r.removeFromTop (juce::jmin (juce::roundToInt ((float) r.getHeight() / 2.0f - 0.5f), r.getHeight()));
        g.setColour (findColour (ThemeColourIds::sidePanelOutline));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);
    // The highlight colour replaces even a custom text colour. An inactive item is not highlighted
    // under the mouse; it keeps its own colour at half opacity.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        textColour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
        textColour = textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f);
    g.setColour (textColour);

    // The side margin is a twentieth of the width, up to 5: an item 60 wide gets 3, and 100 or
    // more gets 5.
    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);
    auto font = getPopupMenuFont();
    // The text may take at most the row height divided by 1.3. A row 20 high leaves 18 after the
    // reduction above, so the font of 17 shrinks to about 13.8; a row of 26 leaves room for all
    // 17.
    const auto maxFontHeight = (float) r.getHeight() / 1.3f;
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    g.setFont (font);

    // This column is removed even with neither icon nor tick, so that ticked and plain items start
    // their text at the same x. An icon takes a further gap, and it also wins over the tick when
    // an item has both.
    const auto iconArea = r.removeFromLeft (juce::jmin (juce::roundToInt (maxFontHeight), r.getWidth())).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight / 2.0f));
    }
    else if (isTicked)
    {
        // The tick fills the middle two thirds of the row: with a height of 24 it starts 4 down
        // and is 16 high.
        const auto sixth = (float) r.getHeight() / 6.0f;
        drawTickGlyph (g, { iconArea.getX() - 1.0f, (float) r.getY() + sixth, iconArea.getWidth(),
                            (float) r.getHeight() - 2.0f * sixth }, 1.0f);
    }

    if (hasSubMenu)
    {
        // The arrow is sized from the full menu font, not the one shrunk for a low row. Its room
        // is cut from the right before the text is laid out, so text and shortcut stay clear of
        // it.
        const auto a = 0.6f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) a).getX();
        const auto yc = (float) (r.getY() + r.getHeight() / 2);
        juce::Path arrow;
        arrow.startNewSubPath (x, yc - a / 2.0f);
        arrow.lineTo (x + 0.6f * a, yc);
        arrow.lineTo (x, yc + a / 2.0f);
        g.strokePath (arrow, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    // Text and shortcut share the same rectangle, one aligned left and the other right, with the
    // shortcut at three quarters of the text height.
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);
    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

// Uses the same 1.3 ratio as drawPopupMenuItem, so the measured font matches the one drawn
// closely; change both together. A standardHeight of zero or less means that no height is imposed,
// and the height then comes from the font: 17 times 1.3 rounds to 22.
void ApplicationTheme::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardHeight,
                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // With integer division a standard height of 22 gives a separator 2 high; with none given
        // it is 10.
        idealHeight = standardHeight > 0 ? standardHeight / 10 : 10;
        return;
    }
    auto font = getPopupMenuFont();
    if (standardHeight > 0 && font.getHeight() > (float) standardHeight / 1.3f)
        font.setHeight ((float) standardHeight / 1.3f);
    idealHeight = standardHeight > 0 ? standardHeight : juce::roundToInt (font.getHeight() * 1.3f);
    // Two item heights are added to the text for the tick column, margins and submenu arrow: a
    // height of 26 adds 52.
    idealWidth = font.getStringWidth (text) + 2 * idealHeight;
}

// The empty body means that no frame is painted around a resizable window.
void ApplicationTheme::drawResizableFrame (juce::Graphics&, int, int, const juce::BorderSize<int>&) {}

void ApplicationTheme::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                   int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                   bool drawTitleTextOnLeft)
{
    // An empty bar has nothing to draw and would give a font of zero height.
    if (w * h == 0)
        return;

    g.fillAll (scheme.getColour (ColourScheme::widgetBackground));
    const juce::Font font (0.65f * (float) h);
    g.setFont (font);

    auto titleWidth = font.getStringWidth (window.getName());
    int iconWidth = 0, iconHeight = 0;
    if (icon != nullptr && icon->isValid())
    {
        // The icon is scaled to the font height with its proportions kept, plus 4 pixels of space.
        // In a bar 32 high the font is 20.8, so a 32 by 32 icon counts as 20 high and 24 wide.
        iconHeight = (int) font.getHeight();
        iconWidth = icon->getWidth() * iconHeight / juce::jmax (1, icon->getHeight()) + 4;
        titleWidth += iconWidth;
    }
    // This limit has to come before the position is worked out: with the width no larger than the
    // space, the shift to the left below cannot pass titleSpaceX.
    titleWidth = juce::jmin (titleWidth, titleSpaceW);

    // The title is centred on the whole bar, not on the free space, and then moved left if it
    // would run past the end of that space. With w = 300, a title 100 wide and a space of 150 from
    // 10, x starts at 100, would end at 200 beyond 160, and so becomes 60.
    auto x = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - titleWidth) / 2);
    if (x + titleWidth > titleSpaceX + titleSpaceW)
        x = titleSpaceX + titleSpaceW - titleWidth;

    if (iconWidth > 0)
    {
        // An inactive window shows a fainter icon. The opacity does not carry over to the title,
        // since the setColour call below replaces it.
        g.setOpacity (window.isActiveWindow() ? 1.0f : 0.6f);
        g.drawImageWithin (*icon, x, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred, false);
        x += iconWidth;
        titleWidth -= iconWidth;
    }

    // A colour set on the window or in this theme wins over the scheme. Checking first matters,
    // because findColour on an id that nobody has set does not give a useful colour.
    const auto textColour = window.isColourSpecified (juce::DocumentWindow::textColourId) || isColourSpecified (juce::DocumentWindow::textColourId)
                                ? window.findColour (juce::DocumentWindow::textColourId)
                                : scheme.getColour (ColourScheme::defaultText);
    g.setColour (textColour);
    g.drawText (window.getName(), x, 0, titleWidth, h, juce::Justification::centredLeft, true);
}

// Returns a new button that the caller owns, or null for a type other than these three. Close and
// minimise pass one shape twice, while maximise passes a second shape for the toggled state.
juce::Button* ApplicationTheme::createDocumentWindowButton (int buttonType)
{
    const juce::Colour glyphColour (0xFFB8B8B8);
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        auto cross = strokedSegments ({ { 0.0f, 0.0f, 1.0f, 1.0f }, { 1.0f, 0.0f, 0.0f, 1.0f } });
        return new DocumentWindowButton ("close", glyphColour, cross, cross);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        auto bar = strokedSegments ({ { 0.0f, 0.5f, 1.0f, 0.5f } });
        return new DocumentWindowButton ("minimise", glyphColour, bar, bar);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        auto plus = strokedSegments ({ { 0.5f, 0.0f, 0.5f, 1.0f }, { 0.0f, 0.5f, 1.0f, 0.5f } });
        // Two overlapping squares: the rear one is left open from (100, 45) round to (45, 100),
        // where the front one, running from 45 to 145, covers it. These coordinates are on a far
        // larger scale than the 0 to 1 of the plus, so the stroke is 30 instead of 0.15.
        juce::Path frames;
        frames.startNewSubPath (45.0f, 100.0f);
        frames.lineTo (0.0f, 100.0f);
        frames.lineTo (0.0f, 0.0f);
        frames.lineTo (100.0f, 0.0f);
        frames.lineTo (100.0f, 45.0f);
        frames.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        juce::Path toggled;
        // Stroking into a path gives an outline that can be filled, the same kind of shape
        // strokedSegments returns.
        juce::PathStrokeType (30.0f).createStrokedPath (toggled, frames);
        return new DocumentWindowButton ("maximise", glyphColour, plus, toggled);
    }
    return nullptr;
}

void ApplicationTheme::drawStretchableLayoutResizerBar (juce::Graphics& g, int, int, bool, bool mouseOver, bool dragging)
{
    // At rest the bar paints nothing; the hint appears only under the mouse or during a drag.
    if (mouseOver || dragging)
        g.fillAll (scheme.getColour (ColourScheme::resizeHintFill));
}

void ApplicationTheme::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                  const juce::Justification& position, juce::GroupComponent& group)
{
    const juce::Font font (15.0f);
    // The top line sits 3 pixels above the text's baseline, so it would run through the title; the
    // outline is therefore left open there.
    const auto x = 3.0f, y = font.getAscent() - 3.0f;
    const auto ow = juce::jmax (0.0f, (float) w - 6.0f);
    const auto oh = juce::jmax (0.0f, (float) h - y - 3.0f);
    // The corner radius is at most half of either side, so the arcs of a very small group do not
    // overlap.
    const auto c = juce::jmin (5.0f, ow / 2.0f, oh / 2.0f);

    // The gap is the text width plus 4 on each side, limited to the straight part of the top line
    // less 8. With w = 206, ow is 200 and c is 5, so the gap can be at most 182. Without text it
    // is zero and the two ends of the outline meet.
    auto tw = text.isEmpty() ? 0.0f
                             : juce::jlimit (0.0f, juce::jmax (0.0f, ow - 2.0f * c - 8.0f), (float) font.getStringWidth (text) + 8.0f);
    // tx is the start of the gap, measured from the outline's left edge. With ow = 200, c = 5 and
    // tw = 58 it is 9 on the left, 71 when centred (the gap from 71 to 129 has its middle at 100)
    // and 133 on the right.
    auto tx = c + 4.0f;
    if (position.testFlags (juce::Justification::horizontallyCentred))
        tx = (ow - 2.0f * c - tw) / 2.0f + c;
    else if (position.testFlags (juce::Justification::right))
        tx = ow - c - tw - 4.0f;

    // The path starts at the right end of the gap, runs clockwise and stops at the left end. It
    // must not be closed, or a line would cross the title. Arc angles are clockwise from the top,
    // so 0 to half pi is the top right corner.
    juce::Path outline;
    outline.startNewSubPath (x + tx + tw, y);
    outline.lineTo (x + ow - c, y);
    outline.addArc (x + ow - 2.0f * c, y, 2.0f * c, 2.0f * c, 0.0f, juce::MathConstants<float>::halfPi);
    outline.lineTo (x + ow, y + oh - c);
    outline.addArc (x + ow - 2.0f * c, y + oh - 2.0f * c, 2.0f * c, 2.0f * c, juce::MathConstants<float>::halfPi,
                    juce::MathConstants<float>::pi);
    outline.lineTo (x + c, y + oh);
    outline.addArc (x, y + oh - 2.0f * c, 2.0f * c, 2.0f * c, juce::MathConstants<float>::pi,
                    juce::MathConstants<float>::pi * 1.5f);
    outline.lineTo (x, y + c);
    outline.addArc (x, y, 2.0f * c, 2.0f * c, juce::MathConstants<float>::pi * 1.5f, juce::MathConstants<float>::twoPi);
    outline.lineTo (x + tx, y);

    const auto alpha = group.isEnabled() ? 1.0f : 0.5f;
    g.setColour (group.findColour (juce::GroupComponent::outlineColourId).withMultipliedAlpha (alpha));
    g.strokePath (outline, juce::PathStrokeType (2.0f));
    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);
    g.drawText (text, juce::roundToInt (x + tx), 0, juce::roundToInt (tw), 15, juce::Justification::centred, true);
}

int ApplicationTheme::getTabButtonBestWidth (juce::TabBarButton& button, int depth)
{
    // The overlap is added at both ends, since neighbouring tabs may cover that much of the
    // button.
    auto width = getTabButtonFont (button, (float) depth).getStringWidth (button.getButtonText().trim())
                 + 2 * getTabButtonOverlap (depth);
    // On a vertical bar a tab's length runs downwards, so the extra component's height is what
    // adds to it.
    if (auto* extra = button.getExtraComponent())
        width += button.getTabbedButtonBar().isVertical() ? extra->getHeight() : extra->getWidth();
    // Keeps the tab between 2 and 8 times its depth: a depth of 30 allows 60 to 240, however short
    // or long the text is.
    return juce::jlimit (2 * depth, 8 * depth, width);
}

void ApplicationTheme::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool mouseOver, bool mouseDown)
{
    const auto active = button.getActiveArea();
    const auto background = button.getTabBackgroundColour();
    g.setColour (background);
    g.fillRect (active);

    const auto orientation = button.getTabbedButtonBar().getOrientation();
    auto r = active;
    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    // Each edge is drawn except the one towards the content: tabs at the top have no bottom line,
    // so the tab opens into its page. Every strip is cut from r before the next is drawn, so
    // corners are not painted twice, which would show with a translucent colour.
    if (orientation != juce::TabbedButtonBar::TabsAtBottom) g.fillRect (r.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop) g.fillRect (r.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight) g.fillRect (r.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft) g.fillRect (r.removeFromRight (1));

    // This contrast colour is the fallback. A colour set on the bar comes first, then one set in
    // the theme, and either replaces it whole, including the opacity for the disabled and hover
    // states.
    auto textColour = background.contrasting (1.0f).withMultipliedAlpha (! button.isEnabled() ? 0.3f : (mouseOver || mouseDown ? 1.0f : 0.8f));
    const auto& bar = button.getTabbedButtonBar();
    const auto textId = button.isFrontTab() ? juce::TabbedButtonBar::frontTextColourId : juce::TabbedButtonBar::tabTextColourId;
    if (bar.isColourSpecified (textId))
        textColour = bar.findColour (textId);
    else if (isColourSpecified (textId))
        textColour = findColour (textId);

    auto area = button.getTextArea();
    // Length runs along the bar and depth across it, so a vertical bar swaps them: an area of 30
    // by 120 gives a length of 120 and a depth of 30.
    auto length = (float) area.getWidth(), depth = (float) area.getHeight();
    if (bar.isVertical())
        std::swap (length, depth);

    // Half the depth, so a depth of 28 gives a font of 14. The underline is the focus mark, and
    // passing false counts focus on the button itself, not on its children.
    juce::Font font (0.5f * depth);
    font.setUnderline (button.hasKeyboardFocus (false));
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (button.getButtonText().trim(), font, textColour);
    juce::TextLayout layout;
    layout.createLayout (text, length);
    layout.draw (g, { 0.0f, 0.0f, length, depth });
}

void ApplicationTheme::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    const UnaliasingContext ctx (header);
    g.setColour (header.findColour (juce::TableHeaderComponent::backgroundColourId));
    g.fillRect (ctx.getSnappedLocalBounds());

    g.setColour (header.findColour (juce::TableHeaderComponent::outlineColourId));
    const auto w = (float) header.getWidth(), h = (float) header.getHeight();
    // The lines go on after the background, which would hide them.
    g.fillRect (ctx.horizontalLine (false, 0.0f, h, w));
    // Counts down over the visible columns, whose indices are the ones getColumnPosition expects,
    // and puts a divider at each right edge. With no visible columns the loop does not run.
    for (int i = header.getNumColumns (true); --i >= 0;)
        g.fillRect (ctx.verticalLine ((float) header.getColumnPosition (i).getRight(), 0.0f, h));
}

void ApplicationTheme::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                              const juce::String& columnName, int, int width, int height,
                                              bool mouseOver, bool mouseDown, int columnFlags)
{
    const auto highlight = header.findColour (juce::TableHeaderComponent::highlightColourId);
    // A press takes precedence over hovering, which uses the same colour at a lower opacity.
    if (mouseDown)
        g.fillAll (highlight);
    else if (mouseOver)
        g.fillAll (highlight.withMultipliedAlpha (0.625f));

    juce::Rectangle<int> textArea (8, 0, juce::jmax (width - 16, 0), juce::jmax (height, 0));
    const auto forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    // Forwards wins if both flags are set. The tip lies at -0.8, above the base, so the triangle
    // points up; backwards turns it down.
    if (forwards || (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0)
    {
        juce::Path triangle;
        triangle.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);
        // The arrow takes a square-based slot at the right, half the header's height wide. For 100
        // by 24 the text area ends at 92 and b is 12, so the box starts at 82 and is 8 by 20.
        // Keeping the proportions makes the triangle 8 by 6.4.
        const auto b = juce::jmin (height / 2, textArea.getWidth());
        const juce::Rectangle<float> box ((float) (textArea.getRight() - b + 2), 2.0f, (float) juce::jmax (b - 4, 0),
                                          (float) juce::jmax (height - 4, 0));
        g.setColour (juce::Colour (0x99000000));
        g.fillPath (triangle, triangle.getTransformToScaleToFit (box, true));
        // The slot is removed before the name is drawn, so a long name is cut off instead of
        // running under the arrow.
        textArea.removeFromRight (b);
    }

    g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    g.setFont (boldFont (15.0f));
    g.drawText (columnName, textArea, juce::Justification::centredLeft, false);
}

void ApplicationTheme::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen,
                                                       int width, int height)
{
    // The box is three quarters of the height and centred. With a height of 20 it is 15 wide at
    // 2.5, and the name starts at 22, which leaves 2 pixels after an equal margin on both sides of
    // the box.
    const auto s = 0.75f * (float) height;
    const auto i = ((float) height - s) / 2.0f;
    drawTreeviewPlusMinusBox (g, { i, i, s, s }, findColour (juce::ResizableWindow::backgroundColourId), isOpen, false);

    const auto x = (int) (2.0f * i + s + 2.0f);
    g.setColour (findColour (juce::PropertyComponent::labelTextColourId));
    g.setFont (boldFont (0.7f * (float) height));
    g.drawText (name, x, 0, width - x - 4, height, juce::Justification::centredLeft, true);
}

void ApplicationTheme::drawPropertyComponentLabel (juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    g.setColour (component.findColour (juce::PropertyComponent::labelTextColourId)
                     .withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f));
    // The font stops growing at a row height of 24, so tall rows get 15.6 at most.
    g.setFont (juce::Font (0.65f * (float) juce::jmin (height, 24)));
    // The label takes the space left of the component's content, starting at 3 and ending 2 pixels
    // before it. Taking the row from the same rectangle keeps label and content level.
    const auto r = getPropertyComponentContentPosition (component);
    g.drawFittedText (component.getName(), 3, r.getY(), r.getX() - 5, r.getHeight(), juce::Justification::centredLeft, 2);
}

void ApplicationTheme::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path, juce::Image&)
{
    // Only the given path is filled; no outline or shadow is drawn, and the image offered for
    // caching is not used.
    g.setColour (scheme.getColour (ColourScheme::widgetBackground));
    g.fillPath (path);
}
