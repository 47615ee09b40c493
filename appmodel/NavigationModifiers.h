// How the mouse wheel navigates the editors: which modifier scrolls time, zooms time or scrolls
// values, which directions are reversed, and the two-dimensional wheel mode. Kept in the
// "Editor" section of the settings; a plain value.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

struct NavigationModifiers
{
    juce::String horizontalNavigation { "Shift" };
    juce::String horizontalZooming { "Command" };
    juce::String verticalNavigation;
    bool horizontalNavigationReversed = false;
    bool horizontalZoomingReversed = false;
    bool verticalNavigationReversed = false;
    bool twoDimensionalWheel = false;

    // Missing keys keep their defaults.
    static NavigationModifiers fromEditorSettings (const juce::ValueTree& editorSection);
};
