// One end of the loop range: a flag on a line that the user drags to move the loop start or
// end, snapped to the owner's grid. Shown and grabbable only while looping; the owner places it
// on every coordinate and playback change. Message thread only.
#pragma once

#include "editing/viewmodels/CoordinateState.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;
class PlaybackModel;

class LoopCursor : public juce::Component
{
public:
    LoopCursor (ApplicationModel* application, bool isStart);

    // Places the marker in the owner's coordinates, from area.x and area.y, hidden outside the
    // area's width.
    void updatePosition (const CoordinateState& state, juce::Rectangle<int> area);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    static constexpr int markerWidth = 8;

private:
    double markerTime() const;

    ApplicationModel& application;
    PlaybackModel& playback;
    CoordinateState viewState { CoordinateState::linkEverything };
    double dragStartPixel = 0.0; // the dragged edge's pixel at the press
    bool isStart;
};
