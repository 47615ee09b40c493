/*
 * Draws the target's visible time range as a bar in the view's pixels and scrolls the target when
 * pressed or dragged. A press notes the grabbed time and the range's start; a drag only stores its
 * distance from the grab, and the updater applies the sum later.
 */
#include "ui/arrangement/SubCoordinateNavigator.h"

#include "ui/arrangement/ArrangementColourIds.h"
#include "editing/viewmodels/CoordinateState.h"
#include "ui/toolkit/UnaliasingContext.h"

SubCoordinateNavigator::SubCoordinateNavigator (const CoordinateState& state, CoordinateState& targetState)
    : viewState (state), target (targetState)
{
    updater.function = [this] { target.setTimeLeft (rangeStartAtGrab + dragOffset); };
    setRepaintsOnMouseActivity (true);
}

void SubCoordinateNavigator::paint (juce::Graphics& g)
{
    const UnaliasingContext pixels (*this);
    const auto [start, end] = target.getTimeViewRange();
    const auto x0 = (float) viewState.timeToPixel (start), x1 = (float) viewState.timeToPixel (end);
    const auto bar = pixels.snapRectangle ({ x0, 0.0f, juce::jmax (x1, x0) - x0, 4.0f }, false);
    g.setColour (findColour (isMouseOver() ? ArrangementColourIds::navigatorBarOver : ArrangementColourIds::navigatorBar));
    g.fillRoundedRectangle (bar, 2.0f);
}

void SubCoordinateNavigator::mouseDown (const juce::MouseEvent& e)
{
    grabTime = viewState.pixelToTime (e.x);
    // A press beside the bar moves the editor just far enough to show the pressed time.
    if (target.getTimeViewRange().first > grabTime)
        target.setTimeLeft (grabTime);
    if (target.getTimeViewRange().second < grabTime)
        target.setTimeRight (grabTime);
    // Read after the press may have scrolled the target, so a drag starts from the range now
    // shown.
    rangeStartAtGrab = target.getTimeViewRange().first;
    dragOffset = 0.0;
}

void SubCoordinateNavigator::mouseDrag (const juce::MouseEvent& e)
{
    // Measured from the grab, not the last event, so collapsed updates lose no distance.
    dragOffset = viewState.pixelToTime (e.x) - grabTime;
    updater.triggerAsyncUpdate();
}
