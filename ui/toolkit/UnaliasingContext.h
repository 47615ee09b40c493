// Maps a component's coordinates to the physical pixels of its window, so paint functions can
// put fills and hairlines on whole pixels at any display scale. Made on the stack at the start
// of a paint call; message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class UnaliasingContext
{
public:
    explicit UnaliasingContext (const juce::Component& component);

    juce::Rectangle<float> toPhysical (juce::Rectangle<float> r) const;
    juce::Point<float> toPhysical (juce::Point<float> p) const;
    juce::Rectangle<float> fromPhysical (juce::Rectangle<int> r) const;
    juce::Point<float> fromPhysical (juce::Point<int> p) const;
    juce::Point<float> fromPhysical (juce::Point<float> p) const;

    juce::Point<float> snapPoint (juce::Point<float> p) const;
    // Edges to the nearest physical pixel; with expandVertically the top and bottom grow outward.
    juce::Rectangle<float> snapRectangle (juce::Rectangle<float> r, bool expandVertically) const;
    // A hairline pixelFactor physical pixels wide, growing to the right of x.
    juce::Rectangle<float> verticalLine (float x, float y, float length) const;
    // A hairline pixelFactor physical pixels high, just below y or just above it.
    juce::Rectangle<float> horizontalLine (bool below, float x, float y, float length) const;
    juce::Rectangle<float> getSnappedLocalBounds() const;

    // Nearest integer, ties to even.
    static double nearest (double v) noexcept { return std::nearbyint (v); }

    juce::Point<float> origin;
    float scale = 1.0f;
    int pixelFactor = 1;
    juce::AffineTransform toPhysicalTransform;
    juce::AffineTransform fromPhysicalTransform;
    juce::Rectangle<int> localBounds;

private:
    juce::Rectangle<float> fromPhysicalCorners (juce::Point<float> a, juce::Point<float> b) const;
};
