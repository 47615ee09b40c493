/*
 * Turns mouse input on the canvas into selections, new notes, navigation and status-bar hints. A
 * press fixes the anchor in model units and records who took it, in pitchToolTookPress and
 * pressOutcome. The drag reads these to choose between the pitch tool, the new note's length and
 * the rubber band, and the release closes the edit or applies the band. Auto-scroll reruns the
 * drag step without a mouse event, so that step works from stored positions or the live pointer.
 * The outcome of a press stays readable after the release, until the next press clears it.
 */
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/StatusBarMessages.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/toolkit/CoordinateSystemController.h"
#include "ui/toolkit/UnaliasingContext.h"
#include "ui/trackeditor/PianoRollComponent.h"

// The rubber band, note creation on empty space, auto-scroll and wheel navigation of the canvas.
// Presses on notes go to the note bars; the canvas sees only presses that no child took.

namespace
{
// An empty modifier gives the bare wheel text, while "Command" gives "Ctrl + Mouse Wheel" before
// translation.
juce::String wheelKeyText (const juce::String& modifier)
{
    const auto wheel = TRANS ("Mouse Wheel");
    if (modifier.isEmpty())
        return wheel;
    return (modifier == "Command" ? juce::String ("Ctrl") : modifier) + " + " + wheel;
}

// Wheel and pinch follow the navigation keys the user chose.
CoordinateSystem::Controller pianoRollNavigation (CoordinateSystem& system)
{
    // The keys come through a callback and the callers build a new controller for each event, so a
    // changed setting holds from the next event on.
    return CoordinateSystem::Controller (system, [] { return ApplicationSettings::getInstance().getNavigationModifiers(); });
}
} // namespace

PianoRollComponent::ModelPoint PianoRollComponent::modelPointAt (juce::Point<int> canvasPoint) const
{
    // Canvas x counts from the left of the key strip, but the coordinate system starts at its
    // right edge: canvas x 51 is its pixel 0.
    const auto [time, value] = editorModel->getCoordinateSystem().pixelToModel (canvasPoint.x - keyboardWidth, canvasPoint.y);
    // Over the key strip or left of the canvas the band's edge stays at time 0.
    return { juce::jmax (0.0, time), value + 0.5 };
}

// Anchor and corner may lie in either order, so the minimum gives the origin and the absolute
// difference the size. Anchor (800, 62.5) and corner (300, 60.5) give x 300, y 60.5, width 500,
// height 2. The y here is the lower value, not the upper edge on the screen.
juce::Rectangle<double> PianoRollComponent::selectionInModel() const
{
    return { juce::jmin (selectionAnchor.time, selectionCorner.time), juce::jmin (selectionAnchor.value, selectionCorner.value),
             std::abs (selectionAnchor.time - selectionCorner.time), std::abs (selectionAnchor.value - selectionCorner.value) };
}

// A non-null result also means that getCurrentNoteArea() is non-null. Callers rely on this when
// they convert events to that area without a check of their own.
PitchEditingController* PianoRollComponent::directPitchTool() const
{
    if (! editorModel->getPianoRollModel().modeDirectPitchEditing)
        return nullptr;
    auto* area = getCurrentNoteArea();
    return area != nullptr ? &area->getPitchTool() : nullptr;
}

void PianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    // A flag left set by an earlier press would stop mouseDrag from starting the band.
    pitchToolTookPress = false;
    // Every press starts afresh: an outcome left from an earlier press would keep the rubber
    // band from starting.
    pressOutcome = {};
    // Both points start equal, and shouldAutoScroll takes a difference between them as the sign
    // that the canvas's own drag has moved.
    lastPressPosition = lastDragPosition = e.getPosition();
    // A press while the context menu is open ends here, before it can clear the selection or open
    // a second menu.
    if (popupMenuOpen)
        return;
    // The press gives the keys to the edited group's area (Tab walks its notes) and so to the
    // editor, whose commands follow the focus; the canvas itself takes none.
    if (auto* area = getCurrentNoteArea(); area != nullptr && ! area->hasKeyboardFocus (true))
        area->grabKeyboardFocus();
    // In freehand mode the tool is offered presses of other buttons too, otherwise just the left
    // one. If it declines, the press goes on below as an ordinary canvas press.
    if (auto* tool = directPitchTool(); tool != nullptr && (e.mods.isLeftButtonDown() || editorModel->getPianoRollModel().modeFreehand))
        if ((pitchToolTookPress = tool->mouseDown (e.getEventRelativeTo (getCurrentNoteArea()))))
            return;
    if (! e.mods.isLeftButtonDown())
    {
        if (e.mods.isRightButtonDown() && ! editorModel->getPianoRollModel().modeFreehand)
            showContextMenu();
        return;
    }
    // With Command or Shift held the earlier selection stays.
    if (! e.mods.isCommandDown() && ! e.mods.isShiftDown())
        editorModel->getSelection().clearAll (true);
    // The anchor has two uses: the fixed corner of the rubber band, and the zero point from which
    // timeDistanceFromPress measures a new note's length.
    selectionAnchor = modelPointAt (e.getPosition());
    // The note areas are not asked in this mode, so pressOutcome stays empty and a drag the tool
    // did not take can still become a rubber band.
    if (editorModel->getPianoRollModel().modeDirectPitchEditing)
        return;
    // Areas are asked from the main placement on, and the first one that reacts ends the search.
    for (auto* area : noteAreas)
        if (const auto outcome = area->handleBackgroundMouseDown (e); outcome.didSomething())
        {
            pressOutcome = outcome;
            break;
        }
}

void PianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A press without movement must not start a band or create a note.
    if (e.getDistanceFromDragStartX() == 0 && e.getDistanceFromDragStartY() == 0)
        return;
    lastDragPosition = e.getPosition();
    // The tool gets the drag even if it declined the press. Unless a freehand stroke is running,
    // control then falls through to the rubber band.
    if (auto* tool = directPitchTool())
    {
        tool->mouseDrag (e.getEventRelativeTo (getCurrentNoteArea()));
        if (tool->isFreehandStrokeActive())
            return;
    }
    else
    {
        // The distance is signed, so a drag to the left creates nothing: 6 pixels to the right do,
        // 5 do not. The same event then goes on to set the new note's length.
        if (pressOutcome.startDrawing && e.getDistanceFromDragStartX() > 5)
            createNoteOnDrag();
        if (pressOutcome.noteCreated)
            return dragNoteLength();
    }
    // The band takes just those left drags that neither the pitch tool nor a note area has
    // claimed. Once selecting is set, later events skip this block and move the corner.
    if (e.mods.isLeftButtonDown() && ! selecting && ! pitchToolTookPress && ! pressOutcome.didSomething())
    {
        selecting = true;
        selectionBackground.setVisible (true);
        selectionForeground.setVisible (true);
    }
    if (selecting)
        updateSelectionRectangle();
}

void PianoRollComponent::updateSelectionRectangle()
{
    // The live pointer is read, not an event, because autoScrolled calls this too. With the
    // pointer still and the view moved, the same pixel gives a new model point, and the band
    // grows.
    selectionCorner = modelPointAt (getMouseXYRelative());
    const auto band = selectionInModel();
    const auto& system = editorModel->getCoordinateSystem();
    // The 0.5 that modelPointAt added is taken off again before the way back to pixels.
    const auto [x1, y1] = system.modelToPixel (band.getX(), band.getY() - 0.5);
    const auto [x2, y2] = system.modelToPixel (band.getRight(), band.getBottom() - 0.5);
    const auto left = juce::jmin (x1, x2), top = juce::jmin (y1, y2);
    const auto x = (int) UnaliasingContext::nearest (left), y = (int) UnaliasingContext::nearest (top);
    // The size is the difference of the two rounded edges, not a rounded size, so the far edge
    // does not jitter against the near one. With whole-pixel rounding, edges 10.4 and 15.8 become
    // 10 and 16, width 6, where 5.4 alone would give 5.
    const auto w = (int) UnaliasingContext::nearest (left + std::abs (x1 - x2)) - x;
    const auto h = (int) UnaliasingContext::nearest (top + std::abs (y1 - y2)) - y;
    selectionBackground.setBounds (x + keyboardWidth, y, w, h);
    selectionForeground.setBounds (x + keyboardWidth, y, w, h);
}

// The freehand tool's note: an eighth of a quarter at the press, stretched by the same drag.
void PianoRollComponent::createNoteOnDrag()
{
    auto* area = getCurrentNoteArea();
    if (area == nullptr)
        return;
    auto* group = area->getReference()->getTarget();
    // Cleared before the note is added, so a refused note is not tried again on each further drag
    // event.
    pressOutcome.startDrawing = false;
    const auto index = PianoRollNoteArea::addDrawnNote (*group, PianoRollNoteArea::makeDefaultNote (pressOutcome.onset, 88200000, pressOutcome.pitch),
                                                        applicationModel);
    if (index < 0)
    {
        pressOutcome.refused = true;
        return;
    }
    // dragNoteLength keeps the last selected note, so the new one has to be selected before it
    // runs.
    editorModel->getSelection().selectNote (group->getNote (index));
    pressOutcome.noteCreated = true;
}

int PianoRollComponent::timeDistanceFromPress() const
{
    const auto& system = editorModel->getCoordinateSystem();
    // The last pointer position is converted anew with the current scroll. At 0.01 pixels per
    // unit, a press at time 1000 and a pointer now at 3000 give 20. If the view then scrolls 30
    // pixels onward under a still pointer, the result is 50.
    return juce::roundToInt ((modelPointAt (lastDragPosition).time - selectionAnchor.time) * system.getTimePxPerUnit());
}

// A new note's end follows the drag, snapped, at least one grid step from its start.
void PianoRollComponent::dragNoteLength()
{
    auto& selection = editorModel->getSelection();
    if (! noteDragStarted)
    {
        // Only the new note, the one selected last, takes the length: notes kept selected with
        // Ctrl or Shift would otherwise lose theirs to it.
        while (selection.getNumSelectedNotes() > 1)
            selection.unselectNote (selection.getSelectedNoteArray().front(), false);
        // Opens the edit once per drag, after the selection is cut down to the new note. mouseUp
        // closes it with finishEdits.
        selection.NoteSelectable::beginDrag (true);
        noteDragStarted = true;
    }
    // The distance passed is the whole way from the press, not the step since the last event.
    selection.resizeDrag (false, timeDistanceFromPress(), editorModel->getCoordinateSystem());
}

void PianoRollComponent::mouseUp (const juce::MouseEvent& e)
{
    // A release that ends a new note stops here, and neither the band nor the pitch tool hears of
    // it.
    if (pressOutcome.noteCreated)
    {
        if (noteDragStarted)
        {
            editorModel->getSelection().NoteSelectable::finishEdits();
            const auto& modes = editorModel->getPianoRollModel();
            SessionAnalytics::getInstance().logEditNotePosition (modes.modeFreehand, modes.linkEditingAndPitchModes);
        }
        noteDragStarted = false;
        pressOutcome.noteCreated = false;
        return;
    }
    // The band is applied before the tool gets the release, and the tool gets it whether or not it
    // took the press.
    auto* tool = directPitchTool();
    if (selecting)
        applySelection (tool);
    if (tool != nullptr)
        tool->mouseUp (e.getEventRelativeTo (getCurrentNoteArea()));
}

void PianoRollComponent::mouseMove (const juce::MouseEvent& e)
{
    if (auto* tool = directPitchTool())
        return tool->mouseMove (e.getEventRelativeTo (getCurrentNoteArea()));
    // While something is selected the note areas are not asked for a hint.
    if (! editorModel->getSelection().hasSelectedContent())
        for (auto* area : noteAreas)
            if (area->handleBackgroundMouseMove (e))
            {
                hintShown = true;
                return;
            }
    // Back from a note's hint to the canvas's own.
    if (hintShown)
    {
        // Only posts the canvas hint again. Clearing hintShown afterwards keeps further moves from
        // posting it each time.
        mouseEnter (e);
        hintShown = false;
    }
}

void PianoRollComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (auto* tool = directPitchTool())
        tool->mouseDoubleClick (e.getEventRelativeTo (getCurrentNoteArea()));
}

void PianoRollComponent::applySelection (PitchEditingController* pitchTool)
{
    const auto band = selectionInModel();
    const auto groupIndex = editorModel->getCurrentGroupIndex();
    // Inside an edited group only its notes are picked; in the main group other groups are
    // picked as wholes.
    if (pitchTool != nullptr)
    {
        // The pitch tool takes values without the 0.5 offset, so a band from 60.5 to 62.5 is
        // passed as 60 to 62. The note areas below get the band with the offset.
        pitchTool->selectPointsInRect (band.getX(), band.getY() - 0.5, band.getWidth(), band.getHeight());
    }
    else if (groupIndex > 0)
    {
        if (auto* area = noteAreas[groupIndex])
            area->selectNotesInRectangle (band.getX(), band.getY(), band.getWidth(), band.getHeight());
    }
    else if (auto* main = noteAreas[0])
    {
        main->selectNotesInRectangle (band.getX(), band.getY(), band.getWidth(), band.getHeight());
        // Index 0 is the main placement, whose notes were picked one by one above. A group that
        // the band merely touches is selected whole.
        for (int i = 1; i < noteAreas.size(); ++i)
            if (noteAreas[i]->intersectsRectangle (band.getX(), band.getY(), band.getWidth(), band.getHeight()))
                editorModel->getSelection().selectGroup (noteAreas[i]->getReference());
    }
    selecting = false;
    selectionForeground.setVisible (false);
    selectionBackground.setVisible (false);
}

// A drag of notes is held by a note bar inside a note area, where the canvas hears no press.
PianoRollNoteArea* PianoRollComponent::noteAreaDraggingNotes() const
{
    for (auto* area : noteAreas)
        if (area->isDraggingNotes())
            return area;
    return nullptr;
}

bool PianoRollComponent::shouldAutoScroll()
{
    if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return false;
    if (noteAreaDraggingNotes() != nullptr)
        return true;
    // The button must have gone down on the canvas itself, not on a child, and the pointer must
    // have moved, so a press held still does not scroll.
    return isMouseButtonDown (false) && lastDragPosition != lastPressPosition;
}

juce::Point<int> PianoRollComponent::pointerOfDrag() const
{
    // The note area reports the pointer in its own coordinates, which are converted to the
    // canvas's here.
    if (auto* area = noteAreaDraggingNotes())
        return getLocalPoint (area, area->getDragPointer().roundToInt());
    return lastDragPosition;
}

// Scrolling moves the model under a still pointer and brings no mouse event, so the drag in
// progress is brought up to date here. Note bars come first, since the canvas's own flags know
// nothing of their drag.
void PianoRollComponent::autoScrolled()
{
    if (auto* area = noteAreaDraggingNotes())
        area->continueDragAtPointer();
    else if (pressOutcome.noteCreated && noteDragStarted)
        dragNoteLength();
    else
        updateSelectionRectangle();
}

// Without a note area there is no time area to convert the event to; such events are dropped.
void PianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (auto* area = noteAreas[0])
        pianoRollNavigation (editorModel->getCoordinateSystem()).mouseWheelMove (e.getEventRelativeTo (area), wheel);
}

void PianoRollComponent::mouseMagnify (const juce::MouseEvent& e, float scaleFactor)
{
    if (auto* area = noteAreas[0])
        pianoRollNavigation (editorModel->getCoordinateSystem()).mouseMagnify (e.getEventRelativeTo (area), scaleFactor);
}

juce::Component& PianoRollComponent::getSelectionOutline() noexcept { return selectionForeground; }

void PianoRollComponent::showContextMenu()
{
    constexpr int pasteItemId = 0x700000;
    auto* commands = applicationModel != nullptr ? applicationModel->getCommandManager() : nullptr;
    const auto* clipboard = applicationModel != nullptr ? &applicationModel->getClipboard() : nullptr;
    juce::PopupMenu menu;
    // Paste is a plain item rather than a command item, so its enabled state is set from the
    // clipboard as the menu opens, and its choice is handled in the callback below. Without an
    // application model it is disabled.
    menu.addItem (pasteItemId, TRANS ("Paste"),
                  clipboard != nullptr && (clipboard->hasNotes() || clipboard->hasGroups() || clipboard->hasParameterPoints()));
    if (commands != nullptr && editorModel->getPianoRollModel().modeDirectPitchEditing)
        for (auto id : { 0x1003, 0x1004, 0x1006 })
            menu.addCommandItem (commands, id);
    menu.addSeparator();
    menu.addSubMenu (TRANS ("Go to Group"), editorModel->getGroupSwitchingMenu (commands));

    // Set before the menu is shown, since showMenuAsync returns at once. The callback clears it,
    // also when the menu is dismissed with result 0.
    popupMenuOpen = true;
    const auto mouse = juce::Desktop::getMousePosition();
    // The canvas may be deleted (the editor closes) while the menu is open.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 }),
                        [safe = juce::Component::SafePointer<PianoRollComponent> (this), commands] (int result) {
                            if (safe == nullptr)
                                return;
                            safe->popupMenuOpen = false;
                            if (result == pasteItemId && commands != nullptr)
                                commands->invokeDirectly (0x1005, false);
                        });
}

void PianoRollComponent::mouseEnter (const juce::MouseEvent&) { postStatusBarMessage (editorModel, getCanvasHint(), 0, true); }

juce::String PianoRollComponent::getCanvasHint() const
{
    const auto keys = ApplicationSettings::getInstance().getNavigationModifiers();
    const auto& display = editorModel->getPianoRollModel();
    juce::String tool;
    if (display.modeDirectPitchEditing)
        tool = display.modeFreehand ? TRANS ("Drag to create control points.") : TRANS ("Double click to create control points; Drag to select.");
    else
        tool = display.modeFreehand ? TRANS ("Drag to create a note.") : TRANS ("Double click to create a note; Drag to select.");
    // Added to the tool text, so it appears and disappears together with it.
    if (editorModel->getCurrentGroupIndex() > 0)
        tool << " " << TRANS ("Press ESC to exit the current group.");

    const bool anythingSelected = editorModel->getSelection().hasSelectedContent();
    // With a selection the template has three blanks for the four values, leaving no place for the
    // tool text.
    const auto text = anythingSelected ? TRANS ("Scroll: _/_; Zoom: _.") : TRANS ("Scroll: _/_; Zoom: _; _");
    return fillStatusTemplate (text, { wheelKeyText (keys.horizontalNavigation), wheelKeyText (keys.verticalNavigation),
                                       wheelKeyText (keys.horizontalZooming), tool });
}
