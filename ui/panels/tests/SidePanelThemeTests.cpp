#include "ui/panels/SidePanelFrame.h"
#include "ui/panels/StackingLayoutContainer.h"
#include "ui/toolkit/ApplicationTheme.h"

#include <gtest/gtest.h>

namespace
{
juce::uint32 centrePixel (juce::Component& c)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    return image.getPixelAt (c.getWidth() / 3, c.getHeight() / 2).getARGB();
}
} // namespace

TEST (SidePanels, ControlsInsideTakeTheSidePanelColours)
{
    ApplicationTheme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    {
        SidePanelFrame frame;
        juce::Component content;
        juce::ComboBox combo;
        frame.setSize (200, 200);
        frame.addAndMakeVisible (content);
        content.setBounds (frame.getLocalBounds());
        content.addAndMakeVisible (combo);
        combo.setBounds (10, 10, 120, 24);
        EXPECT_EQ (centrePixel (combo), 0xFF2E2E2Eu) << "any side-panel ancestor counts";

        StackingLayoutContainer sections;
        juce::Component section;
        juce::TextEditor editor;
        sections.setSize (200, 200);
        sections.addAndMakeVisible (section);
        section.setBounds (sections.getLocalBounds());
        section.addAndMakeVisible (editor);
        editor.setBounds (10, 10, 120, 24);
        EXPECT_EQ (centrePixel (editor), 0xFF2E2E2Eu);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
