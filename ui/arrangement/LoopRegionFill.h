// The loop range as a band at the top of the ruler; dragging it moves the range and keeps its
// length, snapped to the owner's grid. Shown and grabbable only while looping; the owner places
// it on every coordinate and playback change. Message thread only.
#pragma once

#include "editing/viewmodels/CoordinateState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;
class PlaybackModel;
class Project;

class LoopRegionFill : public juce::Component
{
public:
    explicit LoopRegionFill (ApplicationModel* application);

    void updatePosition (const CoordinateState& state, juce::Rectangle<int> area);

    // The seconds at the snapped blick under the owner's pixel.
    static double snappedSeconds (const Project& project, const CoordinateState& state, double pixel);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

private:
    ApplicationModel& application;
    PlaybackModel& playback;
    CoordinateState viewState { CoordinateState::linkEverything };
    double dragStartPixel = 0.0; // the dragged edge's pixel at the press
};
