/*
 * Turns mouse gestures on a curve into selections and point edits. The first drag step chooses the
 * gesture from the editing mode, and the drag state then steers the later steps and the release.
 * Moves are held as pending edits until release, strokes write points at each step, and a line is
 * written only at the end. Anchors and mouse times are global while the curve's points are
 * relative to the group, so the offset is subtracted before the curve is touched.
 */
#include "ui/trackeditor/AutomationController.h"

#include "model/NoteGroup.h"

AutomationController::AutomationController (BlickBasedEditorModel* model, Automation* curve, NoteGroupReference* ref,
                                            CoordinateState* state)
    : AutomationControllerBase (model, curve, ref, state)
{
}

// The value is clamped first, so a point beyond the display range can be grabbed where it is
// drawn, at the edge. The distance is cut to a whole number: with radius 4, an offset of (4, 2) is
// 4.47, counts as 4 and hits, while (3, 4) is 5 and misses.
bool AutomationController::isNearPoint (int64_t globalTime, juce::Point<int> mouse, int radius, double value) const
{
    const auto x = (int) coordinateState->timeToPixel ((double) globalTime);
    const auto y = (int) coordinateState->valueToPixel (clampForDisplay (value));
    const auto distance = (int) std::hypot ((double) (x - mouse.x), (double) (y - mouse.y));
    return radius >= distance;
}

std::array<double, 4> AutomationController::getLineSegment() const
{
    // Start and end are both in global time; the end follows the last recorded mouse position.
    const auto [t, v] = coordinateState->pixelToModel (lastMousePosition.x, lastMousePosition.y);
    return { anchorTime, anchorValue, t, v };
}

bool AutomationController::mouseDown (const juce::MouseEvent& e)
{
    // Line mode skips the hit test, so a press there neither grabs a point nor clears the
    // selection.
    if (editingMode == line)
        return false;
    const auto hit = AutomationControllerBase::mouseDown (e);
    if (hit)
    {
        updateHover (e);
    }
    else if (editingMode == freehand)
    {
        // The stroke starts on the press, so a click without a drag already draws. The method
        // still returns false, because the result only tells whether a point was hit.
        dragState = drawingFreehand;
        const auto [t, v] = coordinateState->pixelToModel (e.position.x, e.position.y);
        // Global to relative time: a mouse at 1000 with an offset of 400 writes at 600.
        strokeTo (v, (int64_t) (t - (double) getOffset()), e.mods.isRightButtonDown());
    }
    return hit;
}

void AutomationController::mouseMove (const juce::MouseEvent& e)
{
    // Position and Shift are remembered because the selection rectangle and line preview are
    // computed later, without an event at hand.
    lastMousePosition = e.getPosition();
    shiftHeld = e.mods.isShiftDown();
    updateHover (e);
}

void AutomationController::mouseDrag (const juce::MouseEvent& e)
{
    lastMousePosition = e.getPosition();
    shiftHeld = e.mods.isShiftDown();
    const auto [t, v] = coordinateState->pixelToModel (e.position.x, e.position.y);

    // The anchor is the position of the first drag step, not of the press. A press on a point in
    // multi-edit replaces it with that point's exact time and value further down.
    if (dragState == idle)
    {
        anchorTime = t;
        anchorValue = v;
        if (editingMode == multiEdit)
        {
            // A plain press on empty space has already cleared the selection, so such a drag spans
            // a range. A press on a point has selected it, so the drag moves points.
            if (! hasSelectedPoints())
            {
                dragState = selectingRange;
                return;
            }
            // Every drag step moves by the whole offset from the grabbed point.
            dragState = movingPoints;
            anchorTime = (double) pressedTime;
            anchorValue = pressedValue;
            // Opened on the first drag step, so the whole move is one undo step and a mere click
            // leaves no record.
            automation->newUndoRecord();
            getSelection().beginParameterEdits();
            return;
        }
        if (editingMode == line)
        {
            dragState = drawingLine;
            return;
        }
        // There is no return here: this same event already draws through the branch below.
        dragState = drawingFreehand;
    }

    if (dragState == movingPoints)
    {
        auto newValue = shouldSnapToZero (v) ? 0.0 : v;
        auto newTime = t;
        // Shift alone keeps the time, and Ctrl or Alt alone keeps the value. Shift with Ctrl moves
        // both at a quarter of the speed: from an anchor value of 10, a mouse at 18 gives 0.25 *
        // 18 + 0.75 * 10 = 12.
        if (e.mods.isShiftDown())
        {
            newTime = anchorTime;
            if (e.mods.isCtrlDown())
            {
                newValue = 0.25 * newValue + 0.75 * anchorValue;
                newTime = 0.75 * anchorTime + 0.25 * t;
            }
        }
        else if (e.mods.isCtrlDown() || e.mods.isAltDown())
        {
            newValue = anchorValue;
        }
        moveSelectedPoints (anchorTime, anchorValue, newTime, newValue);
    }
    else if (dragState == drawingFreehand)
    {
        strokeTo (v, (int64_t) (t - (double) getOffset()), e.mods.isRightButtonDown());
    }
}

void AutomationController::moveSelectedPoints (double fromTime, double fromValue, double toTime, double toValue)
{
    // The shift is the total since the start of the drag, not the step since the last event. It
    // goes to each curve of the group that is being edited, so points selected on other parameters
    // move along.
    const auto timeShift = (int64_t) (toTime - fromTime);
    const auto valueShift = (float) (toValue - fromValue);
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr)
        return;
    for (const auto& type : group->getAllAutomations())
        if (auto* curve = group->getParameter (type); curve != nullptr && curve->isEditing())
            curve->updatePendingEdit (timeShift, valueShift);
}

void AutomationController::mouseUp (const juce::MouseEvent& e)
{
    // A click without a drag leaves the state idle and ends here. The base version, which clears
    // the parameter selection after a missed press, is not called.
    if (dragState != idle)
        finishGesture (e);
}

void AutomationController::finishGesture (const juce::MouseEvent& e)
{
    switch (dragState)
    {
        case movingPoints:
            getSelection().finishParameterEdits();
            break;
        case selectingRange:
            finishRangeSelection();
            break;
        case drawingFreehand:
            finishStroke();
            break;
        case drawingLine:
            finishLine (e);
            break;
        default:
            break;
    }
    // Each gesture ends in idle, so that the next drag chooses its gesture and anchor afresh.
    dragState = idle;
}

std::pair<int64_t, int64_t> AutomationController::rangeSelectionTimes() const
{
    const auto mouseTime = coordinateState->pixelToTime (lastMousePosition.x);
    const auto lo = (int64_t) std::min (anchorTime, mouseTime);
    // Dragging left works as well: an anchor at 900 and a mouse at 300 give 300..900.
    const auto hi = std::max (lo, (int64_t) std::max (anchorTime, mouseTime));
    return { lo, hi };
}

void AutomationController::finishRangeSelection()
{
    const auto [globalLo, globalHi] = rangeSelectionTimes();
    const auto lo = globalLo - getOffset(), hi = globalHi - getOffset();

    // With Shift held these wide bounds remain, so points are chosen by time alone.
    double vlo = -10000.0, vhi = 10000.0;
    if (! shiftHeld)
    {
        const auto mouseValue = coordinateState->pixelToValue (lastMousePosition.y);
        vlo = std::min (anchorValue, mouseValue);
        vhi = std::max (anchorValue, mouseValue);
    }
    const auto voice = getVoice();
    // Points hold stored values while the mouse gives displayed ones, so the bounds are converted
    // for the voice before comparing.
    const auto storedLo = automation->fromEffectiveValue (voice, (float) vlo);
    const auto storedHi = std::max (storedLo, automation->fromEffectiveValue (voice, (float) vhi));

    // Ctrl at the moment of release adds to the existing selection instead of replacing it.
    if (! juce::ModifierKeys::getCurrentModifiers().isCtrlDown())
        getSelection().clearParameters (true);

    std::vector<int64_t> times;
    // Lower bounds are included and upper ones are not: a span of 100..200 takes a point at 100
    // but not one at 200. A rectangle without any height selects nothing.
    for (const auto& [k, stored] : automation->getPoints())
        if (lo <= k && k < hi && storedLo <= stored && stored < storedHi)
            times.push_back (k);
    if (! times.empty())
        getSelection().selectPoints (automation->getType(), times);
}

juce::Rectangle<int> AutomationController::getSelectionRectangle() const
{
    const auto [lo, hi] = rangeSelectionTimes();
    // The same wide bounds as in finishRangeSelection, so with Shift the rectangle runs far past
    // the lane's top and bottom.
    double valueLo = -10000.0, extent = 20000.0;
    if (! shiftHeld)
    {
        const auto mouseValue = coordinateState->pixelToValue (lastMousePosition.y);
        valueLo = std::min (anchorValue, mouseValue);
        extent = std::abs (anchorValue - mouseValue);
    }
    const auto [x0, y0] = coordinateState->modelToPixel ((double) lo, valueLo);
    const auto [x1, y1] = coordinateState->modelToPixel ((double) hi, valueLo + extent);
    return { juce::roundToInt (std::min (x0, x1)), juce::roundToInt (std::min (y0, y1)), juce::roundToInt (std::abs (x1 - x0)),
             juce::roundToInt (std::abs (y1 - y0)) };
}

void AutomationController::finishLine (const juce::MouseEvent& e)
{
    const auto [endTime, endValue] = coordinateState->pixelToModel (e.position.x, e.position.y);
    const auto voice = getVoice();
    const auto storedEnd = automation->fromEffectiveValue (voice, (float) endValue);
    const auto storedAnchor = automation->fromEffectiveValue (voice, (float) anchorValue);
    // Twice the time of one pixel, but at least strokeStep: at 0.25 pixels per unit that is 8
    // units, unless strokeStep is larger.
    const auto margin = std::max<int64_t> (2 * (int64_t) (1.0 / coordinateState->getTimePxPerUnit()), strokeStep);

    // A line drawn leftwards has its ends swapped, values included, so that start never lies after
    // end.
    const auto anchorFirst = anchorTime <= endTime;
    const double firstTime = anchorFirst ? anchorTime : endTime;
    const double lastTime = anchorFirst ? endTime : anchorTime;
    const auto start = (int64_t) firstTime - getOffset();
    const auto end = (int64_t) lastTime - getOffset();
    const auto startValue = anchorFirst ? storedAnchor : storedEnd;
    const auto endStored = anchorFirst ? storedEnd : storedAnchor;

    automation->newUndoRecord();
    const auto a = start - margin, b = end + margin;
    // Both border values must be read before the points are removed, as they describe the old
    // curve.
    const auto va = automation->getValueAt (a, automation->getInterpolationMethod());
    const auto vb = automation->getValueAt (b, automation->getInterpolationMethod());
    automation->removePointsInRange (a, std::max (a, b), true);
    automation->addPoint (start, startValue, true);
    automation->addPoint (end, endStored, true);

    // The curve beyond the line keeps its shape within half a percent of the kind's range.
    const auto& row = automation->getTableRow();
    // For a kind with a range of 60 this is 0.3. A border point is added only if the new curve
    // misses the old value by more, which avoids needless points.
    const auto tolerance = (row.maximum - row.minimum) / 200.0f;
    if (std::abs (automation->getValueAt (a, automation->getInterpolationMethod()) - va) > tolerance)
        automation->addPoint (a, va, true);
    if (std::abs (automation->getValueAt (b, automation->getInterpolationMethod()) - vb) > tolerance)
        automation->addPoint (b, vb, true);
}

void AutomationController::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (editingMode != multiEdit)
        return;
    getSelection().clearParameters (true);
    const auto position = e.getPosition();
    const auto t = coordinateState->pixelToTime (position.x);
    const auto v = coordinateState->pixelToValue (position.y);
    // One record on the group, opened before the point and its possible anchors are added.
    if (auto* group = reference != nullptr ? reference->getTarget() : nullptr)
        group->newUndoRecord();
    const auto relative = (int64_t) (t - (double) getOffset());
    createPoint (relative, shouldSnapToZero (v) ? 0.0 : v);
    // Only the new point becomes selected, not the anchors that createPoint may add around it.
    getSelection().selectPoints (automation->getType(), { relative });
}
