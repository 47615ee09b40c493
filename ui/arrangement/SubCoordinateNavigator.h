// The strip over the arrangement's ruler that shows, in the arrangement's time scale, which part
// of the time axis the track editor displays; dragging it scrolls the editor, keeping its zoom.
// The owner repaints it on either coordinate system's updates. Message thread only.
#pragma once

#include "editing/viewmodels/FunctionalAsyncUpdater.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CoordinateState;

class SubCoordinateNavigator : public juce::Component
{
public:
    SubCoordinateNavigator (const CoordinateState& viewState, CoordinateState& target);

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

private:
    const CoordinateState& viewState;
    CoordinateState& target;
    // Drag events that arrive before the move collapse into one.
    FunctionalAsyncUpdater updater;
    double grabTime = 0.0, rangeStartAtGrab = 0.0, dragOffset = 0.0; // blicks
};
