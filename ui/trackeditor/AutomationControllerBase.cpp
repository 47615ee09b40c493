/*
 * Supplies what the lane tools share: finding points under the mouse, creating points with
 * anchors, freehand strokes and status hints. Point times are relative to the group, so the
 * reference's offset is added before they are compared with the mouse. Values are stored apart
 * from the voice's contribution and are converted on the way to and from the screen. A stroke is a
 * series of strokeTo calls that finishStroke must close, because the stroke's state lives in
 * members between the calls.
 */
#include "ui/trackeditor/AutomationControllerBase.h"

#include "appmodel/ApplicationSettings.h"
#include "appmodel/StatusBarMessages.h"
#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"

namespace
{
// A note or the silence between notes around a time. The silence after the last note has no end,
// and that of an empty group no bounds at all.
struct CurveSegment
{
    int64_t start = 0, end = 0;
    bool isSilence = true;
    bool openStart = false, openEnd = false;

    // The end is excluded, so a time on the border between two segments belongs to the later one.
    // An open side ignores its bound.
    bool contains (int64_t t) const { return (openStart || start <= t) && (openEnd || t < end); }
};

CurveSegment segmentFrom (const NoteGroup& group, const NoteSegmentIterator& it, int64_t t)
{
    // Without notes, silence reaches both ways and contains any time; the bounds are only
    // placeholders.
    if (group.getNumNotes() == 0)
        return { t, t, true, true, true };
    if (! it.nonEmpty)
    {
        // Past the last note: the silence after it.
        int64_t lastEnd = 0;
        // Scans all notes, because an early long note can end after the last one.
        for (int i = 0; i < group.getNumNotes(); ++i)
            lastEnd = std::max (lastEnd, group.getNote (i)->getEnd());
        return { lastEnd, lastEnd, true, false, true };
    }
    // Rests and gaps both count as silence, which decides on which side of the border createPoint
    // puts its anchors.
    return { it.startBlick, it.endBlick, it.isRest || it.isGap, false, false };
}
} // namespace

AutomationControllerBase::AutomationControllerBase (BlickBasedEditorModel* model, Automation* curve, NoteGroupReference* ref,
                                                    CoordinateState* state)
    : editorModel (model), automation (curve), reference (ref), coordinateState (state)
{
}

int64_t AutomationControllerBase::getOffset() const
{
    // Without a reference, global and relative times are the same.
    return reference != nullptr ? reference->blickOffset : 0;
}

VoiceInfo AutomationControllerBase::getVoice() const
{
    return reference != nullptr ? reference->getEffectiveVoice() : VoiceInfo();
}

std::pair<double, double> AutomationControllerBase::getDisplayRange (const Automation& curve)
{
    const auto& row = curve.getTableRow();
    if (curve.getType().index == ParameterType::vocalMode)
        return { 0.0, std::max ((double) row.maximum, 0.0) };
    return { row.minimum, row.maximum };
}

double AutomationControllerBase::clampForDisplay (double value) const
{
    const auto [lo, hi] = getDisplayRange (*automation);
    return juce::jlimit (lo, hi, value);
}

std::vector<int64_t> AutomationControllerBase::getSelectedPoints() const
{
    const auto& selection = getSelection();
    // Times selected under another reference do not count here, even for the same parameter kind.
    if (reference == nullptr || selection.getCurrentReference() != reference)
        return {};
    for (const auto& entry : selection.getPointSelections())
        if (entry.type == automation->getType())
            return { entry.times.begin(), entry.times.end() };
    return {};
}

bool AutomationControllerBase::isSnapToZeroEnabled()
{
    return ApplicationSettings::getInstance().getParameterSnapPointsToZero();
}

bool AutomationControllerBase::shouldSnapToZero (double value) const
{
    // The limit is 4 pixels on screen, not a fixed value: at 0.5 pixels per unit, values up to 8
    // away from zero snap.
    return isSnapToZeroEnabled() && std::abs (coordinateState->getValuePxPerUnit() * value) <= 4.0;
}

juce::String AutomationControllerBase::getEditingModeName (int mode)
{
    return mode == multiEdit ? "ModeMultiEdit" : mode == freehand ? "ModeFreehand" : "ModeLineEdit";
}

int AutomationControllerBase::getEditingModeFromName (const juce::String& name)
{
    // Any unknown name yields line mode.
    return name == "ModeMultiEdit" ? multiEdit : name == "ModeFreehand" ? freehand : line;
}

bool AutomationControllerBase::mouseDown (const juce::MouseEvent& e)
{
    // Points that are hidden cannot be grabbed; the selection is left alone as well.
    if (editingMode == freehand && ApplicationSettings::getInstance().getParameterHidePointsInFreehandMode())
        return false;

    // A copy of the points, so the selection calls below cannot disturb the loop over them.
    const auto committed = automation->getPoints();
    const auto voice = getVoice();
    const auto offset = getOffset();
    const auto position = e.getPosition();

    // Selected points are tried first and with the wider radius of 8. A hit returns before
    // anything is cleared, so dragging one of several selected points moves them all.
    for (auto c : getSelectedPoints())
    {
        const auto v = (double) automation->getEffectiveValueAt (voice, c);
        if (isNearPoint (c + offset, position, 8, v))
        {
            pressedTime = c + offset;
            pressedValue = v;
            pointPressed = true;
            return true;
        }
    }

    // Must come after the test above, or a press on a selected point would drop the others. Ctrl
    // or Shift keeps the selection, so the point found next joins it.
    if (! e.mods.isCtrlDown() && ! e.mods.isShiftDown())
        getSelection().clearAll (true);

    for (const auto& [k, stored] : committed)
    {
        const auto ve = (double) automation->toEffectiveValue (voice, stored);
        if (isNearPoint (k + offset, position, 4, ve))
        {
            getSelection().selectPoints (automation->getType(), { k });
            pressedTime = k + offset;
            pressedValue = ve;
            pointPressed = true;
            return true;
        }
    }
    pointPressed = false;
    return false;
}

void AutomationControllerBase::mouseUp (const juce::MouseEvent&)
{
    if (! pointPressed)
        getSelection().clearParameters (true);
}

void AutomationControllerBase::createPoint (int64_t t, double value)
{
    auto& settings = ApplicationSettings::getInstance();
    const auto sep = settings.getParameterPointCreationAnchorSeparation();
    const auto stored = automation->fromEffectiveValue (getVoice(), (float) value);
    // Anchors depend on the notes around the point, so without a group as parent only the plain
    // point is added.
    auto* group = dynamic_cast<NoteGroup*> (automation->getParent());

    if (! settings.getParameterAutoCreateAnchors() || group == nullptr)
    {
        automation->addPoint (t, stored, true);
        return;
    }

    // The first segment supplies the left border and the second the right one.
    const auto s1 = segmentFrom (*group, NoteSegmentIterator::at (*group, t), t);
    const auto s2 = segmentFrom (*group, NoteSegmentIterator::lastAt (*group, t), t);
    const auto inS2 = s2.contains (t);
    int64_t left, right;
    // Anchors go on the silent side of a border. With a separation of 100, silence from 1000 to
    // 2000 gets them at 1100 and 1900; a note over the same span gets them outside, at 900 and
    // 2100.
    if (s1.isSilence || s2.isSilence)
    {
        left = s1.start + sep;
        right = s2.end - sep;
    }
    else
    {
        left = s1.start - sep;
        right = s2.end + sep;
    }
    // When the second segment does not contain the time, the left anchor goes just after that
    // segment's end, and no right anchor is added below.
    if (! inS2)
        left = s2.end + sep;
    // An unbounded silence has no far side to protect.
    const auto hasLeft = ! s1.openStart || ! inS2;
    const auto hasRight = ! s2.openEnd;

    // Read before the new point changes the curve, so that the anchors hold its former values.
    const auto vL = automation->getValueAt (left, Automation::linear);
    const auto vR = automation->getValueAt (right, Automation::linear);
    automation->addPoint (t, stored, true);
    // A point at the default value gets no anchors.
    if (stored == automation->getTableRow().defaultValue)
        return;

    const auto& points = automation->getPoints();
    const auto at = points.find (t);
    if (at == points.end())
        return;
    // An anchor is added only strictly between the new point's neighbours, never past an existing
    // one. Without a neighbour the limit is set one separation beyond the anchor, so the test
    // passes. Both limits are found before any anchor is inserted.
    const auto prev = at == points.begin() ? left - sep : std::prev (at)->first;
    const auto next = std::next (at) == points.end() ? right + sep : std::next (at)->first;
    if (hasLeft && left > prev)
        automation->addPoint (left, vL, true);
    if (hasRight && right < next && inS2)
        automation->addPoint (right, vR, true);
}

void AutomationControllerBase::strokeTo (double value, int64_t t, bool erase)
{
    auto stored = automation->fromEffectiveValue (getVoice(), (float) value);
    // With the erase setting off, erasing means drawing the default value; with it on, the points
    // are removed and none is written at the mouse.
    if (erase && ! ApplicationSettings::getInstance().getParameterEraseBehavior())
    {
        stored = automation->getTableRow().defaultValue;
        erase = false;
    }

    // The old values on both sides are read before any points go, since they are what keeps the
    // surrounding curve in place.
    const auto vMinus = automation->getValueAt (t - strokeStep, Automation::linear);
    const auto vPlus = automation->getValueAt (t + strokeStep, Automation::linear);
    // The first step opens the one undo record of the stroke and pins the curve on either side of
    // it.
    if (! strokeActive)
    {
        strokeActive = true;
        automation->newUndoRecord();
        strokeLastTime = t;
        automation->addPoint (t - strokeStep, vMinus, true);
        automation->addPoint (t + strokeStep, vPlus, true);
    }
    else if (std::abs (strokeLastTime - t) < strokeStep)
    {
        // Steps shorter than strokeStep are dropped, which limits how densely a slow drag writes
        // points.
        return;
    }

    const auto movingRight = strokeLastTime < t;
    if (! automation->getPoints().empty())
    {
        // Clears what the mouse passed over since the last step. Moving right from 100 to 300
        // starts at 101, so the point just drawn at 100 survives.
        if (movingRight)
            automation->removePointsInRange (strokeLastTime + 1, std::max (t + 1, strokeLastTime + 1), true);
        else
            automation->removePointsInRange (t, strokeLastTime, true);
    }

    if (movingRight && stored != vPlus)
        automation->addPoint (t + strokeStep, vPlus, true);
    else if (stored != vMinus)
        automation->addPoint (t - strokeStep, vMinus, true);

    if (! erase)
    {
        automation->addPoint (t, stored, true);
        // The drawn span is empty while its end is not after its start. Points at 500 and then 300
        // give 500..501, then 300..501. Erased steps do not extend it.
        if (strokeEnd <= strokeStart)
        {
            strokeStart = t;
            strokeEnd = t + 1;
        }
        else
        {
            strokeStart = std::min (strokeStart, t);
            strokeEnd = std::max (strokeEnd, t + 1);
        }
    }
    strokeLastTime = t;
}

void AutomationControllerBase::finishStroke()
{
    // Without this reset the next stroke would count as a continuation and get no undo record of
    // its own.
    strokeActive = false;
    // A stroke that only removed points has an empty span and is not simplified.
    if (strokeEnd - strokeStart > 0 && ApplicationSettings::getInstance().getParameterSimplifyFreehandStrokes())
        automation->simplify (strokeStart, strokeEnd, true, 0.002, 0.05);
    strokeStart = strokeEnd = 0;
}

void AutomationControllerBase::updateHover (const juce::MouseEvent& e)
{
    if (editingMode == freehand)
        return;
    const auto voice = getVoice();
    const auto offset = getOffset();
    const auto position = e.getPosition();
    // Uses the order and radii of mouseDown, so the hint fits what a press would grab.
    for (auto c : getSelectedPoints())
        if (isNearPoint (c + offset, position, 8, automation->getEffectiveValueAt (voice, c)))
            return showPointHint (0);
    for (const auto& [k, stored] : automation->getPoints())
        if (isNearPoint (k + offset, position, 4, automation->toEffectiveValue (voice, stored)))
            return showPointHint (1);
}

void AutomationControllerBase::showPointHint (int kind)
{
    juce::String text;
    // Each call replaces the first underscore still left, so the key names fill the gaps from left
    // to right. A translation has to keep the four placeholders in that order.
    if (kind == 0)
        text = juce::translate ("_ + drag to move points vertically; _ + drag to move points horizontally; _ + _ + drag to slow down the movement.")
                   .replaceFirstOccurrenceOf ("_", "Shift")
                   .replaceFirstOccurrenceOf ("_", "Ctrl")
                   .replaceFirstOccurrenceOf ("_", "Shift")
                   .replaceFirstOccurrenceOf ("_", "Ctrl");
    else
        text = juce::translate (hasSelectedPoints() ? "Shift + click to add this point to the selection." : "Click to select the point.");
    postStatusBarMessage (editorModel, text, 0, true);
}
