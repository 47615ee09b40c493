/*
 * Draws the loop range as a band and moves both of its ends together. updatePosition lays the band
 * out from the playback model and keeps the coordinate state that a later drag converts pixels
 * with. Dragging only changes the playback model; the band moves once its owner calls
 * updatePosition again.
 */
#include "ui/arrangement/LoopRegionFill.h"

#include "appmodel/ApplicationModel.h"
#include "model/Project.h"
#include "ui/arrangement/ArrangementColourIds.h"
#include "ui/toolkit/UnaliasingContext.h"

LoopRegionFill::LoopRegionFill (ApplicationModel* model) : application (*model), playback (model->getPlaybackModel())
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

double LoopRegionFill::snappedSeconds (const Project& project, const CoordinateState& state, double pixel)
{
    // The pixel's time is cut to a whole blick before snapping. LoopCursor converts its drags here
    // too, so markers and band land on the same grid.
    return project.getTimeAxis().getSecondsFromBlick (state.snap ((int64_t) state.pixelToTime (pixel)));
}

void LoopRegionFill::updatePosition (const CoordinateState& state, juce::Rectangle<int> area)
{
    viewState = state;
    auto* project = application.getProject();
    if (project == nullptr)
        return;
    const auto start = playback.getLoopStart(), end = juce::jmax (playback.getLoopEnd(), start);
    const auto [from, to] = project->getTimeAxis().getBlickSpan (start, end);
    const auto x0 = state.timeToPixel ((double) from), x1 = state.timeToPixel ((double) to);
    const auto left = (int) UnaliasingContext::nearest (area.getX() + x0);
    // Taking the larger pixel keeps the right edge from falling before the left. Neither edge is
    // cut to the area's width, so a long loop reaches beyond it.
    const auto right = (int) UnaliasingContext::nearest (area.getX() + juce::jmax (x0, x1));
    setBounds (left, area.getY(), right - left, 10);
    // Asked for even when the bounds stay the same, as the painting also depends on whether
    // playback is looping.
    repaint();
}

bool LoopRegionFill::hitTest (int, int) { return playback.isLooping(); }

void LoopRegionFill::mouseDown (const juce::MouseEvent&)
{
    if (auto* project = application.getProject())
    {
        // The start edge is the anchor of the drag, wherever in the band the press was.
        dragStartPixel = viewState.timeToPixel ((double) project->getTimeAxis().getBlickFromSeconds (playback.getLoopStart()));
    }
}

void LoopRegionFill::mouseDrag (const juce::MouseEvent& e)
{
    auto* project = application.getProject();
    if (project == nullptr)
        return;
    const auto s = snappedSeconds (*project, viewState, dragStartPixel + e.getDistanceFromDragStartX());
    // Only the start is snapped; the end follows at the same distance in seconds. A range of 4 to
    // 10 whose start is dragged to 5 becomes 5 to 11.
    const auto length = juce::jmax (playback.getLoopEnd(), playback.getLoopStart()) - playback.getLoopStart();
    playback.setLoopRange (true, s, juce::jmax (s + length, s));
}

void LoopRegionFill::mouseUp (const juce::MouseEvent&) { repaint(); }

void LoopRegionFill::paint (juce::Graphics& g)
{
    if (! playback.isLooping())
        return;
    const UnaliasingContext pixels (*this);
    const auto colour = findColour (ArrangementColourIds::loopBand);
    // Under the mouse the alpha of 0.1 replaces the colour's own alpha rather than scaling it.
    g.setColour (isMouseOver() ? colour.withAlpha (0.1f) : colour);
    g.fillRect (pixels.getSnappedLocalBounds());
}
