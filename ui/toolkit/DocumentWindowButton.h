// A title-bar button of the framework's document windows, drawn as a glyph in the unit square
// that inverts under the mouse. Owned by the window that asked the theme for it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DocumentWindowButton : public juce::Button
{
public:
    DocumentWindowButton (const juce::String& name, juce::Colour glyphColour, juce::Path normalGlyph, juce::Path toggledGlyph);
    ~DocumentWindowButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour glyphColour;
    juce::Path normalGlyph;
    juce::Path toggledGlyph;
};
