/*
 * Checks that a combo box and a text editor take the side panel's fill colour when they sit inside
 * a side-panel surface under the application theme. A helper puts the control two levels below the
 * surface, renders it to an image and returns one pixel for the test to compare.
 */
#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <gtest/gtest.h>

namespace side_panel_theme_tests
{
// The colour at the middle of a control placed in a section of the surface.
juce::uint32 fillInside (juce::Component& surface, juce::Component& control)
{
    juce::Component section;
    surface.setSize (200, 200);
    surface.addAndMakeVisible (section);
    section.setBounds (surface.getLocalBounds());
    section.addAndMakeVisible (control);
    control.setBounds (10, 10, 120, 24);
    const auto image = control.createComponentSnapshot (control.getLocalBounds(), true, 1.0f);
    // The section is a local, so it is detached from the surface before it goes.
    surface.removeChildComponent (&section);
    return image.getPixelAt (control.getWidth() / 3, control.getHeight() / 2).getARGB();
}
} // namespace side_panel_theme_tests

TEST (SidePanels, ControlsInsideTakeTheSidePanelColours)
{
    using side_panel_theme_tests::fillInside;
    ApplicationTheme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    {
        SidePanelFrame frame (nullptr);
        juce::ComboBox combo;
        EXPECT_EQ (fillInside (frame, combo), 0xFF2E2E2Eu) << "any side-panel ancestor counts";

        StackingLayoutContainer sections { juce::String() };
        juce::TextEditor editor;
        EXPECT_EQ (fillInside (sections, editor), 0xFF2E2E2Eu) << "the editor's parent's parent";
    }
    // Runs after the inner block has destroyed the controls and before the theme itself goes.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
