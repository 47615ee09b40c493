// Small vector glyphs and the application's text drawing, shared by the theme and the widgets.
// Sizes are logical pixels. Message thread only (painting).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A closed downward chevron w x h with stroke thickness t.
juce::Path createChevronPath (int width, int height, float thickness);
void drawCrossGlyph (juce::Graphics& g, int width, int height, int halfSize, juce::Colour colour);
void drawMenuGlyph (juce::Graphics& g, int width, int height, int halfWidth, int spacing, juce::Colour colour);
// Drawn in the graphics context's current colour.
void drawTickGlyph (juce::Graphics& g, juce::Rectangle<float> box, float thickness);
void drawGripLines (juce::Graphics& g, juce::Rectangle<int> box, juce::Colour colour);
void drawSwapGlyph (juce::Graphics& g, int width, int height, int arrowSize, juce::Colour colour);

// Draws text at the bottom left of area, slightly heavier than the plain font (filled, then
// outlined). Returns the width of the drawn outline.
int drawApplicationText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         int fontHeight, float outlineThickness);
// Measures text laid out almost as drawApplicationText lays it out, in the default typeface.
int getApplicationTextWidth (const juce::String& text, juce::Rectangle<int> area, int fontHeight);
