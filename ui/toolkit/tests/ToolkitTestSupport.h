// Shared by the toolkit's tests: the theme installed as the default look and feel, painting a
// component into an image, reading pixels, screenshots into the build folder and synthetic mouse
// events on the main mouse source.
#pragma once

#include "ui/toolkit/ApplicationTheme.h"

#include <gtest/gtest.h>

namespace toolkit_test
{
class ThemedTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&theme); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ApplicationTheme theme;
};

// The component painted into an opaque image (over black) at scale 1.
juce::Image paint (juce::Component& component, juce::Colour background = juce::Colours::black);
juce::uint32 pixelAt (const juce::Image& image, int x, int y);
// Counts the pixels of the rectangle within the tolerance of the colour on every channel.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 8);
// Writes the image as screenshots/<name>.png in the working directory (the build folder).
void saveScreenshot (const juce::Image& image, const juce::String& name);

// See ql::testing::tolerateXErrors.
void tolerateXErrors();

juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods = {},
                             juce::Point<float> downPosition = { -1.0f, -1.0f }, int clicks = 1, bool dragged = false);
} // namespace toolkit_test
