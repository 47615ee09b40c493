/*
 * Hosts one curve as a lane and keeps its coordinate state in step with the lane's height, the
 * panel's magnification and the editor's time axis. Painter and controller hold pointers to that
 * same state, so a change made here affects both drawing and hit testing. Mouse events are
 * filtered by enablement, and presses also by position, before the controller turns them into
 * edits. Repaints come from the gestures themselves and from the messages about coordinates and
 * curve data.
 */
#include "ui/trackeditor/AutomationArea.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "services/analytics/SessionAnalytics.h"

// The controller and later the painter receive the address of the coordinate state, so it must
// stay declared before both in the class: it is then built first and destroyed last. The panel
// model must not be null, as the body reads its editing mode.
AutomationArea::AutomationArea (ParameterPanelModel* panel, BlickBasedEditorModel* model, Automation* curve, NoteGroupReference* ref,
                                Listener* areaListener)
    : AutoScrollBehavior (model->getCoordinateSystem(), *this),
      panelModel (panel),
      editorModel (model),
      coordinateSystem (model->getCoordinateSystem()),
      listener (areaListener),
      controller (model, curve, ref, &coordinateState),
      automation (curve),
      reference (ref)
{
    const auto [lo, hi] = AutomationControllerBase::getDisplayRange (*curve);
    coordinateState.setValueLimits (lo, hi);
    coordinateState.setValueCenter (curve->getTableRow().defaultValue);
    coordinateState.syncFrom (coordinateSystem);
    painter = std::make_unique<AutomationCurvePainter> (editorModel, automation, reference, &coordinateState, &controller, nullptr);
    setInterceptsMouseClicks (true, false);
    controller.setEditingMode (panelModel->editingMode);
}

AutomationArea::~AutomationArea() = default;

std::pair<double, double> AutomationArea::visibleValueRange (const ParameterType& type, int m)
{
    // The index is clamped to 0..9 so that the table lookup stays within those rows even for a
    // type outside them.
    const auto& row = ParameterTypeInfo::getTable()[(size_t) juce::jlimit (0, 9, (int) type.index)];
    switch (type.index)
    {
        case ParameterType::pitchDelta:
            return { -300.0 * m, 300.0 * m };
        case ParameterType::loudness:
            // The upper side stops growing at magnification 2 while the lower side goes on: 1
            // gives -12..12, 4 gives -48..24.
            return { -12.0 * m, 12.0 * std::min (m, 2) };
        case ParameterType::tension:
        case ParameterType::breathiness:
        case ParameterType::gender:
            // Magnifications above 2 show the same range as 2.
            return m <= 2 ? std::pair (-(double) m, (double) m) : std::pair (-2.0, 2.0);
        case ParameterType::toneShift:
            return m <= 2 ? std::pair (-400.0 * m, 400.0 * m) : std::pair (-800.0, 800.0);
        case ParameterType::vocalMode:
            // Magnification has no effect here, and the range starts at 0 whatever the row's
            // minimum is.
            return { 0.0, std::max ((double) row.maximum, 0.0) };
        default:
            return { row.minimum, row.maximum };
    }
}

void AutomationArea::updateValueRange()
{
    const auto [lo, hi] = visibleValueRange (automation->getType(), panelModel->magnification);
    // Pixels per unit: a lane 120 pixels high showing -300..300 gets 0.2. The result depends on
    // the height, so this has to run again after each resize.
    coordinateState.setValueScale (coordinateState.getHeight() / (hi - lo));
    if (automation->getType().index == ParameterType::loudness)
        coordinateState.setValueCenter (0.0);
}

void AutomationArea::handleCoordinateUpdate (const juce::Message& message)
{
    if (dynamic_cast<const CoordinateSystem::EventUpdate*> (&message) == nullptr)
        return;
    // Time is synced first, then the value scale is computed anew from the lane's own height and
    // the panel's magnification.
    coordinateState.syncFrom (coordinateSystem);
    updateValueRange();
    repaint();
}

void AutomationArea::handleDataModified (const juce::Message& message)
{
    // The value range depends on kind, magnification and height but not on the points, so a
    // repaint is enough.
    if (dynamic_cast<const Automation::EventDataModified*> (&message) != nullptr)
        repaint();
}

void AutomationArea::updateEditingMode()
{
    controller.setEditingMode (panelModel->editingMode);
}

bool AutomationArea::isInVisibleArea (juce::Point<int> p) const
{
    const auto [left, right] = coordinateSystem.getTimeViewRange();
    const auto x0 = coordinateSystem.timeToPixel (left), x1 = coordinateSystem.timeToPixel (right);
    // Both spans are half-open: in a lane 100 pixels high, y 99 is inside and y 100 is not.
    return x0 <= p.x && p.x < x1 && 0 <= p.y && p.y < getHeight();
}

void AutomationArea::mouseMove (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    controller.mouseMove (e);
    repaint();
}

void AutomationArea::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled() || ! isInVisibleArea (e.getPosition()))
        return;
    // Fetches the panel's mode at each press, so a gesture starts in the current mode even if no
    // one reported the change.
    updateEditingMode();
    // Freehand takes the right button as well, because it erases there; the context menu therefore
    // opens only in the other modes.
    if (controller.getEditingMode() == AutomationControllerBase::freehand || e.mods.isLeftButtonDown())
        controller.mouseDown (e);
    else if (e.mods.isRightButtonDown())
        showContextMenu();
    repaint();
}

void AutomationArea::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    controller.mouseDrag (e);
    // The selection rectangle and the line preview change no point until release, so no data
    // message would trigger a repaint for them.
    if (controller.isSelectingRange() || controller.isDrawingLine())
        repaint();
}

void AutomationArea::mouseUp (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    controller.mouseUp (e);
    // Logged on each release while enabled, whether or not the curve changed.
    if (panelModel != nullptr)
        SessionAnalytics::getInstance().logEditParameters (panelModel->editParameterType, panelModel->editVocalMode,
                                                           panelModel->magnification, panelModel->editingMode);
    repaint();
}

void AutomationArea::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (isEnabled() && isInVisibleArea (e.getPosition()))
        controller.mouseDoubleClick (e);
}

void AutomationArea::showContextMenu()
{
    auto* application = dynamic_cast<ApplicationModel*> (editorModel->getRoot());
    if (application == nullptr || application->getCommandManager() == nullptr)
        return;
    auto* commands = application->getCommandManager();
    juce::PopupMenu menu;
    // Paste is a plain item, so the callback below has to run its command. The items after it are
    // command items, which the command manager handles itself.
    menu.addItem (pasteItemId, juce::translate ("Paste"), application->getClipboard().hasParameterPoints());
    for (auto id : { 0x1003, 0x1004, 0x1006 })
        menu.addCommandItem (commands, id);
    // The lane may be deleted (track switch, undo) while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<AutomationArea> (this), commands] (int result) {
                            // Dismissing the menu gives 0, which matches no branch here.
                            if (safe != nullptr && result == pasteItemId)
                                commands->invokeDirectly (0x1005, false);
                        });
}

void AutomationArea::paint (juce::Graphics& g)
{
    // A lane whose reference is not the editor's current one stays blank.
    if (reference != editorModel->getCurrentReference())
        return;
    painter->paint (g, *this, panelModel->getEditType() == automation->getType(), 1.0f);
}

void AutomationArea::resized()
{
    // The height must be stored first, since the value scale is computed from it.
    coordinateState.setHeight (getHeight());
    updateValueRange();
}

bool AutomationArea::shouldAutoScroll()
{
    const auto& source = juce::Desktop::getInstance().getMainMouseSource();
    // Only a range selection scrolls the view; moving points, drawing a stroke or dragging a line
    // does not.
    return (isMouseOverOrDragging() && source.isDragging()) && controller.isSelectingRange();
}

juce::Point<int> AutomationArea::getAutoScrollPosition()
{
    return getMouseXYRelative();
}
