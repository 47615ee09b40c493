/*
 * Builds small shapes from plain coordinates, and turns text into glyph outlines that are either
 * drawn or only measured. The cross, menu, grip and swap glyphs set the colour they are given and
 * leave it set in the graphics context; the tick and the text use the current one. Drawing and
 * measuring text share one layout step, but with different base fonts and kerning.
 */
#include "ui/toolkit/Glyphs.h"

juce::Path createChevronPath (int width, int height, float thickness)
{
    // For 10 x 6 and a thickness of 1 the outline runs (1, 0), (5, 4), (9, 0), (10, 1), (5.5, 6),
    // (4.5, 6), (0, 1).
    const auto w = (float) width, h = (float) height, t = thickness;
    juce::Path p;
    p.startNewSubPath (t, 0.0f);
    p.lineTo (w / 2.0f, h - 2.0f * t);
    p.lineTo (w - t, 0.0f);
    p.lineTo (w, t);
    p.lineTo (w / 2.0f + t / 2.0f, h);
    p.lineTo (w / 2.0f - t / 2.0f, h);
    p.lineTo (0.0f, t);
    p.closeSubPath();
    return p;
}

void drawCrossGlyph (juce::Graphics& g, int width, int height, int halfSize, juce::Colour colour)
{
    g.setColour (colour);
    const auto cx = (float) width / 2.0f, cy = (float) height / 2.0f, c = (float) halfSize;
    g.drawLine (cx - c, cy - c, cx + c, cy + c, 2.0f);
    g.drawLine (cx - c, cy + c, cx + c, cy - c, 2.0f);
}

void drawMenuGlyph (juce::Graphics& g, int width, int height, int halfWidth, int spacing, juce::Colour colour)
{
    g.setColour (colour);
    const auto left = (float) width / 2.0f - (float) halfWidth;
    // The bars are two pixels thick, so the middle one starts a pixel above the centre: a height
    // of 20 puts it from 9 to 11.
    const auto middle = (float) height / 2.0f - 1.0f;
    for (const auto top : { middle - (float) spacing, middle, middle + (float) spacing })
        g.fillRect (left, top, 2.0f * (float) halfWidth, 2.0f);
}

void drawTickGlyph (juce::Graphics& g, juce::Rectangle<float> box, float thickness)
{
    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    g.drawLine (x + 0.2f * w, y + 0.5f * h, x + 0.4f * w, y + 0.8f * h, thickness);
    g.drawLine (x + 0.4f * w, y + 0.8f * h, x + 0.8f * w, y + 0.2f * h, thickness);
}

void drawGripLines (juce::Graphics& g, juce::Rectangle<int> box, juce::Colour colour)
{
    g.setColour (colour);
    const auto y0 = box.getY() + (box.getHeight() - 6) / 2;
    const auto left = box.getX() + (box.getWidth() - 10) / 2;
    for (const auto row : { y0 - 3, y0, y0 + 3 })
        g.drawHorizontalLine (row, (float) left, (float) (left + 10));
}

void drawSwapGlyph (juce::Graphics& g, int width, int height, int arrowSize, juce::Colour colour)
{
    g.setColour (colour);
    const auto w = (float) width, c = (float) arrowSize;
    // The integer division keeps the line on a whole pixel row: a height of 15 gives 7 + 1 = 8.
    const auto e = (float) (height / 2 + 1);
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (0.0f, e, w / 2.0f - 1.0f, e + 1.0f));
    g.fillRect (juce::Rectangle<float>::leftTopRightBottom (w / 2.0f + 1.0f, e, w, e + 1.0f));
    // Each end gets two strokes that start at the edge and run arrowSize inwards, one up and one
    // down, as an arrowhead.
    g.drawLine (0.0f, e + 1.0f, c, e + 1.0f - c, 1.0f);
    g.drawLine (0.0f, e, c, e + c, 1.0f);
    g.drawLine (w, e + 1.0f, w - c, e + 1.0f - c, 1.0f);
    g.drawLine (w, e, w - c, e + c, 1.0f);
}

namespace
{
juce::Path layOutApplicationText (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area)
{
    juce::GlyphArrangement glyphs;
    // One line at most: text too wide for the area is squeezed and then shortened, so the measured
    // width depends on the area as well.
    glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), juce::Justification::bottomLeft, 1);
    juce::Path path;
    glyphs.createPath (path);
    return path;
}

juce::Font applicationFont (juce::Font font, int fontHeight, float kerning)
{
    font.setHeight ((float) fontHeight);
    font.setTypefaceStyle ({});
    font.setHorizontalScale (1.05f);
    font.setExtraKerningFactor (kerning);
    return font;
}
} // namespace

int drawApplicationText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         int fontHeight, float outlineThickness)
{
    const auto path = layOutApplicationText (applicationFont (g.getCurrentFont(), fontHeight, 0.03f), text, area);
    g.fillPath (path);
    g.strokePath (path, juce::PathStrokeType (outlineThickness));
    // The bounds are those of the filled path, without the stroke around it, cut to whole pixels.
    return (int) path.getBounds().getWidth();
}

int getApplicationTextWidth (const juce::String& text, juce::Rectangle<int> area, int fontHeight)
{
    return (int) layOutApplicationText (applicationFont (juce::Font(), fontHeight, 0.02f), text, area)
        .getBounds()
        .getWidth();
}
