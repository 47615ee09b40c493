/*
 * Turns mouse gestures into edits of an automation of pitch deviations in cents, although the
 * pointer moves over a curve of resulting pitch. A vertical position becomes a deviation by
 * subtracting the part of the displayed curve that the automation does not contribute. That needs
 * current samples, so the mouse handlers first run any pending curve update. A press then either
 * starts a freehand stroke or leaves a selection that the first drag event turns into a point
 * drag, and the release ends whichever is open.
 */
#include "ui/trackeditor/PitchEditingController.h"

#include "appmodel/ApplicationSettings.h"
#include "model/NoteGroup.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/trackeditor/AutomationCurvePainter.h"

PitchEditingController::PitchEditingController (BlickBasedEditorModel* model, Automation* pitchDeviation, NoteGroupReference* ref,
                                                CoordinateState* state, FunctionalAsyncUpdater* updater)
    : AutomationControllerBase (model, pitchDeviation, ref, state), baseCurveUpdater (updater)
{
    editingMode = model->getPianoRollModel().modeFreehand ? freehand : multiEdit;
}

void PitchEditingController::setCurve (std::vector<double> samples)
{
    // Signs are dropped here, so a reading of zero is what deviationAt() takes as no curve.
    for (auto& s : samples)
        s = std::abs (s);
    curve = std::move (samples);
}

double PitchEditingController::getCurveValueAt (double column) const
{
    return AutomationCurvePainter::pitchAtColumn (curve, column);
}

void PitchEditingController::flushBaseCurve()
{
    // A pending update would otherwise run on a later message, and the gesture would be measured
    // against old samples.
    if (baseCurveUpdater != nullptr)
        baseCurveUpdater->handleUpdateNowIfNeeded();
}

PitchEditingController::Deviation PitchEditingController::deviationAt (juce::Point<float> position) const
{
    const auto time = (int64_t) coordinateState->pixelToTime (position.x);
    const auto value = coordinateState->pixelToValue (position.y);
    const auto shown = getCurveValueAt (position.x) * 100.0;
    if (shown <= 0.0)
        return { time, 0.0, false };
    // What is shown minus the current deviation is the pitch without this automation. With 6100
    // cents shown, a deviation of 30 and the pointer at 62.5, the result is 6250 - (6100 - 30) =
    // 180.
    const auto current = (double) automation->getValueAt (time - getOffset(), automation->getInterpolationMethod());
    return { time, value * 100.0 - (shown - current), true };
}

bool PitchEditingController::isNearPoint (int64_t globalTime, juce::Point<int> mouse, int radius, double) const
{
    const auto column = coordinateState->timeToPixel ((double) globalTime);
    const auto x = (int) column;
    const auto y = (int) coordinateState->valueToPixel (getCurveValueAt (column));
    return radius >= (int) std::hypot ((double) (x - mouse.x), (double) (y - mouse.y));
}

bool PitchEditingController::shouldSnapToZero (double cents) const
{
    // The tolerance is four pixels whatever the zoom: at 20 px per semitone, deviations up to 20
    // cents snap.
    return isSnapToZeroEnabled() && std::abs (coordinateState->getValuePxPerUnit() * cents / 100.0) <= 4.0;
}

bool PitchEditingController::mouseDown (const juce::MouseEvent& e)
{
    flushBaseCurve();
    if (editingMode == line)
        return false;
    if (AutomationControllerBase::mouseDown (e))
    {
        updateHover (e);
        return true;
    }
    if (editingMode == multiEdit)
        return false;

    // Freehand: the canvas goes on with its own press while the stroke is recorded.
    const auto at = deviationAt (e.position);
    // Opened once per press, even off the curve, so the whole stroke shares one undo record.
    reference->newUndoRecord();
    if (at.onCurve)
        strokeTo (at.cents, at.time - getOffset(), e.mods.isRightButtonDown());
    freehandStroke = true;
    return false;
}

void PitchEditingController::mouseDrag (const juce::MouseEvent& e)
{
    flushBaseCurve();
    auto position = e.position;
    const auto fine = e.mods.isShiftDown() && e.mods.isCtrlDown();
    // Fine dragging follows a quarter of the pointer's way: pressed at 100 and now at 140 gives
    // 110.
    if (! freehandStroke && fine)
        position = position * 0.25f + e.mouseDownPosition * 0.75f;
    auto at = deviationAt (position);

    if (freehandStroke)
    {
        if (at.onCurve)
            strokeTo (at.cents, at.time - getOffset(), e.mods.isRightButtonDown());
        return;
    }
    if (pointDrag)
    {
        if (shouldSnapToZero (at.cents))
            at.cents = 0.0;
        // Shifts are totals since the press, not steps since the last event.
        auto timeShift = (double) at.time - anchorTime;
        auto valueShift = at.cents - anchorValue;
        // Shift alone holds the time; Ctrl or Alt without Shift holds the value. Shift with Ctrl
        // holds neither, as it means fine dragging.
        if (e.mods.isShiftDown() && ! fine)
            timeShift = 0.0;
        else if (! e.mods.isShiftDown() && (e.mods.isCtrlDown() || e.mods.isAltDown()))
            valueShift = 0.0;
        automation->updatePendingEdit ((int64_t) timeShift, (float) valueShift);
        return;
    }
    if (hasSelectedPoints())
    {
        // This first drag event only opens the edit and sets the anchors; points move from the
        // next one on.
        pointDrag = true;
        automation->newUndoRecord();
        getSelection().beginParameterEdits();
        anchorTime = (double) pressedTime;
        anchorValue = pressedValue;
    }
}

void PitchEditingController::mouseUp (const juce::MouseEvent&)
{
    flushBaseCurve();
    if (freehandStroke)
        finishStroke();
    if (pointDrag)
        getSelection().finishParameterEdits();
    if (freehandStroke || pointDrag)
    {
        const auto& modes = editorModel->getPianoRollModel();
        SessionAnalytics::getInstance().logEditPitchDirect (modes.modeFreehand, modes.linkEditingAndPitchModes);
    }
    freehandStroke = pointDrag = false;
}

void PitchEditingController::mouseMove (const juce::MouseEvent& e)
{
    flushBaseCurve();
    updateHover (e);
}

void PitchEditingController::mouseDoubleClick (const juce::MouseEvent& e)
{
    flushBaseCurve();
    auto at = deviationAt (e.position);
    if (! at.onCurve)
        return;
    getSelection().clearParameters (true);
    if (shouldSnapToZero (at.cents))
        at.cents = 0.0;
    if (auto* group = reference->getTarget())
        group->newUndoRecord();
    const auto relative = at.time - getOffset();
    createPoint (relative, at.cents);
    getSelection().selectPoints (automation->getType(), { relative });
}

void PitchEditingController::selectPointsInRect (double time, double value, double timeWidth, double valueHeight)
{
    flushBaseCurve();
    getSelection().clearParameters (true);
    const auto offset = (double) getOffset();
    std::vector<int64_t> found;
    for (const auto& [k, stored] : automation->getPoints())
    {
        // Points are stored relative to the group while the rectangle is in project time. The end
        // is exclusive, so adjoining rectangles never share a point.
        if ((double) k < time - offset || (double) k >= time + timeWidth - offset)
            continue;
        // Height is tested where the point appears on the curve, not by its stored deviation.
        const auto shown = getCurveValueAt (juce::roundToInt (coordinateState->timeToPixel ((double) k + offset)));
        if (value <= shown && shown < value + valueHeight)
            found.push_back (k);
    }
    if (! found.empty())
        getSelection().selectPoints (automation->getType(), found);
}
