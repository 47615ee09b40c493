/*
 * Builds the wheel settings from the editor section by overwriting a default-constructed value
 * with whatever properties are stored.
 */
#include "appmodel/NavigationModifiers.h"

NavigationModifiers NavigationModifiers::fromEditorSettings (const juce::ValueTree& editor)
{
    NavigationModifiers m;
    // The member's own initial value is the fallback, so without a stored key this stays "Shift".
    m.horizontalNavigation = editor.getProperty ("modHNavigation", m.horizontalNavigation);
    m.horizontalZooming = editor.getProperty ("modHZooming", m.horizontalZooming);
    m.verticalNavigation = editor.getProperty ("modVNavigation", m.verticalNavigation);
    m.horizontalNavigationReversed = editor.getProperty ("modHNavigationReversed", false);
    m.horizontalZoomingReversed = editor.getProperty ("modHZoomingReversed", false);
    m.verticalNavigationReversed = editor.getProperty ("modVNavigationReversed", false);
    m.twoDimensionalWheel = editor.getProperty ("mode2DMouseWheel", false);
    return m;
}
