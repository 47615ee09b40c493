// A transparent layer over the whole main component that never takes the mouse: one paints the
// hairlines between the window's views and docks, the other the band where a dragged panel would
// land. It repaints only where its rectangles changed. Message thread only.
#pragma once

#include "app/MainComponent.h"

class MainComponent::OverlayComponent : public juce::Component
{
public:
    OverlayComponent (MainComponent& owner, bool isHintOverlay);

    // Recomputes the rectangles from the owner's views and models.
    void update();
    void paint (juce::Graphics& g) override;

    // In the owner's coordinates, snapped to physical pixels.
    const std::vector<juce::Rectangle<float>>& getRectangles() const noexcept { return rectangles; }

private:
    std::vector<juce::Rectangle<float>> computeSeparators() const;
    std::vector<juce::Rectangle<float>> computeHints() const;

    MainComponent& owner;
    const bool isHint;
    std::vector<juce::Rectangle<float>> rectangles;
};
