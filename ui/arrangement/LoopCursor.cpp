/*
 * Places, draws and drags one end of the loop range. updatePosition turns the playback model's
 * seconds into a pixel and keeps the coordinate state, which the mouse methods later use to turn
 * pixels back into seconds. A drag writes the new range to the playback model and does not move
 * the component itself, so the marker follows only when its owner calls updatePosition again.
 */
#include "ui/arrangement/LoopCursor.h"

#include "appmodel/ApplicationModel.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/arrangement/LoopRegionFill.h"
#include "ui/toolkit/UnaliasingContext.h"

LoopCursor::LoopCursor (ApplicationModel* model, bool start)
    : application (*model), playback (model->getPlaybackModel()), isStart (start)
{
    setMouseCursor (isStart ? juce::MouseCursor::LeftEdgeResizeCursor : juce::MouseCursor::RightEdgeResizeCursor);
}

double LoopCursor::markerTime() const
{
    // An end lying before the start counts as the start: with start 4 and end 2 both markers stand
    // at 4.
    return isStart ? playback.getLoopStart() : juce::jmax (playback.getLoopEnd(), playback.getLoopStart());
}

void LoopCursor::updatePosition (const CoordinateState& state, juce::Rectangle<int> area)
{
    viewState = state;
    auto* project = application.getProject();
    if (project == nullptr)
        return;
    auto px = state.timeToPixel ((double) project->getTimeAxis().getBlickFromSeconds (markerTime()));
    // Both borders count as inside: a marker at exactly 0 or at the full width stays visible.
    if (px < 0.0 || px > area.getWidth())
    {
        setVisible (false);
        return;
    }
    // The end marker draws its line at its own x of 8, so it is shifted left by that much: for a
    // loop end at pixel 100 it begins at 92 and the line falls on 100.
    if (! isStart)
        px -= markerWidth;
    const auto left = (int) UnaliasingContext::nearest (area.getX() + px);
    const auto right = (int) UnaliasingContext::nearest (area.getX() + px + 10.0);
    setBounds (left, area.getY(), right - left, area.getHeight());
    setVisible (true);
}

// Only the top 13 pixels take the mouse; further down, clicks reach whatever lies behind the line.
bool LoopCursor::hitTest (int, int y)
{
    // The start marker lies under the end marker while the range is empty: the end one opens it.
    if (! playback.isLooping() || y >= 13)
        return false;
    return ! isStart || playback.getLoopEnd() > playback.getLoopStart();
}

void LoopCursor::mouseDown (const juce::MouseEvent&)
{
    if (auto* project = application.getProject())
    {
        // The edge's own pixel is kept, not the pointer's, so the edge does not jump to the
        // pointer when grabbed off centre.
        dragStartPixel = viewState.timeToPixel ((double) project->getTimeAxis().getBlickFromSeconds (markerTime()));
    }
}

void LoopCursor::mouseDrag (const juce::MouseEvent& e)
{
    auto* project = application.getProject();
    if (project == nullptr)
        return;
    // The whole distance since the press is added to the fixed start pixel, so snapping errors do
    // not add up. An edge at 200 dragged by 30 is snapped from 230.
    const auto s = LoopRegionFill::snappedSeconds (*project, viewState, dragStartPixel + e.getDistanceFromDragStartX());
    const auto start = playback.getLoopStart(), end = juce::jmax (playback.getLoopEnd(), start);
    // The dragged edge stops at the other one: in a range of 2 to 6, a start dragged to 8 becomes
    // 6 and leaves the range empty.
    if (isStart)
        playback.setLoopRange (true, juce::jmin (s, end), end);
    else
        playback.setLoopRange (true, start, juce::jmax (start, s));
}

void LoopCursor::mouseUp (const juce::MouseEvent&) { repaint(); }

void LoopCursor::paint (juce::Graphics& g)
{
    if (! playback.isLooping())
        return;
    const UnaliasingContext pixels (*this);
    g.setColour (findColour (ArrangementColourIds::loopMarker));
    const auto lineX = isStart ? 0.0f : (float) markerWidth;
    g.fillRect (pixels.verticalLine (lineX, 0.0f, (float) getHeight()));
    juce::Path flag;
    // The flag points into the loop: right from the start line, left from the end line.
    flag.startNewSubPath (lineX, 0.0f);
    flag.lineTo (isStart ? (float) markerWidth : 0.0f, 5.0f);
    flag.lineTo (lineX, 10.0f);
    g.strokePath (flag, juce::PathStrokeType (1.0f));
    if (isMouseOver())
    {
        flag.closeSubPath();
        g.fillPath (flag);
    }
}
