/*
 * Mouse and key events become calls on the editor's selection here. A drag passes through a start,
 * any number of steps and an end: the start stores an anchor in model units and opens the
 * selection's drag, the steps measure from that anchor, and finishDragEdits closes it. Moves and
 * resizes share the dragged bar and the last pointer, from which continueDragAtPointer repeats a
 * step. Whether the area is enabled decides if a press or double click concerns the note or its
 * whole placement. Model time and value are those of the project, while notes are relative to
 * their group, so the placement's offsets are applied in between.
 */
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/StatusBarMessages.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/ProjectBounds.h"
#include "services/analytics/SessionAnalytics.h"
#include "ui/trackeditor/PianoRollNoteArea.h"

// How the user edits notes on the area: selection on press, moving, detuning and resizing by
// dragging note bars (one undo step per drag), hints over notes, note creation on empty space,
// and Tab to step through the notes. Every change goes through the editor's selection.

namespace
{
// This test and the next exclude each other, so Ctrl+Shift satisfies neither: such a press on an
// unselected note of the enabled area selects that note alone, ready for the detuning drag. Alt is
// not looked at.
bool ctrlOnly (const juce::ModifierKeys& mods) { return mods.isCommandDown() && ! mods.isShiftDown(); }
bool shiftOnly (const juce::ModifierKeys& mods) { return mods.isShiftDown() && ! mods.isCommandDown(); }
} // namespace

std::unique_ptr<Note> PianoRollNoteArea::makeDefaultNote (int64_t onset, int64_t duration, int32_t pitch)
{
    const auto& settings = ApplicationSettings::getInstance();
    const auto pitchMode = settings.getDefaultPitchMode();
    auto note = std::make_unique<Note>();
    note->onset = onset;
    note->duration = duration;
    note->pitch = pitch;
    note->lyrics = settings.getDefaultLyrics();
    // "manual" gives a singing note without instant mode, "rap" an instant rap note, and any other
    // setting an instant singing note.
    note->setInstantMode (pitchMode != "manual");
    note->musicalType = pitchMode == "rap" ? Note::rap : Note::singing;
    return note;
}

int PianoRollNoteArea::addDrawnNote (NoteGroup& group, std::unique_ptr<Note> note, ApplicationModel* model)
{
    // The bounds are checked before the undo record is opened, so a refused note leaves no record
    // behind. The text is empty when one more note fits.
    if (const auto crossed = ProjectBounds::findExcessOfNotesInto (group, 1); crossed.isNotEmpty())
    {
        // Without a model the refusal shows only in the -1 returned.
        if (model != nullptr)
            model->getDialogs().showWarning ("Draw Note", "Nothing was drawn. " + crossed);
        return -1;
    }
    group.newUndoRecord();
    return group.addNote (std::move (note), -1, true);
}

//==============================================================================
bool PianoRollNoteArea::onNoteBarMouseDown (NoteBar* bar, const juce::MouseEvent& e)
{
    // A press on a selected note keeps the selection, so that a drag moves all of it.
    if (! e.mods.isLeftButtonDown() || bar->isSelected())
        return false;

    auto& selection = editorModel->getSelection();
    auto* note = bar->getNote();
    if (isEnabled())
    {
        if (ctrlOnly (e.mods))
            selection.selectNote (note);
        else if (shiftOnly (e.mods))
            selection.selectNotesBetween (note);
        else
        {
            // Clearing comes first; otherwise the note would join whatever was selected before.
            selection.clearAll (true);
            selection.selectNote (note);
        }
    }
    else if (ctrlOnly (e.mods))
    {
        if (! referenceSelected)
            selection.selectGroup (reference);
    }
    else if (shiftOnly (e.mods))
    {
        selection.selectGroupsBetween (reference);
    }
    else if (editorModel->getCurrentGroupIndex() == 0)
    {
        // Only at group index 0 does a plain press pick the placement. While another group is
        // being edited no branch is taken and the selection stays; a double click is what switches
        // groups then.
        selection.clearAll (true);
        selection.selectGroup (reference);
    }
    // True is also returned when no branch changed anything; false is kept for other buttons and
    // for bars already selected.
    return true;
}

void PianoRollNoteArea::onNoteBarClick (NoteBar* bar, const juce::MouseEvent& e)
{
    // Ctrl+click removes only what is already selected, which the press handler has left alone. In
    // an area that is not enabled the whole placement is unselected, not the single note.
    if (! e.mods.isLeftButtonDown() || ! ctrlOnly (e.mods) || ! bar->isSelected())
        return;
    auto& selection = editorModel->getSelection();
    if (isEnabled())
        selection.unselectNote (bar->getNote(), false);
    else if (referenceSelected)
        selection.unselectGroup (reference, false);
}

void PianoRollNoteArea::onNoteBarHover (NoteBar* bar, bool overEdge)
{
    // The open in-place editor's hint tells how to finish the text; it stays until then.
    if (getEditedBar() != nullptr)
        return;
    // Each underscore in a template below stands for one entry of its list, in the same order, so
    // the two must be changed together. The modifiers named must also match those moveDragTo and
    // resizeDragTo act on.
    const auto post = [this] (const juce::String& text) { postStatusBarMessage (editorModel, text, 0, true); };
    if (isEnabled())
    {
        // The edge is tested before the selection, as resizing is on offer there whether or not
        // the note is selected.
        if (overEdge)
            post (fillStatusTemplate (TRANS ("_ + _ + drag to resize the note without snapping."), { "Ctrl", "Alt" }));
        else if (bar->isSelected())
            post (fillStatusTemplate (TRANS ("_ + click to unselect the note."), { "Ctrl" }));
        else if (! editorModel->getSelection().hasSelectedContent())
            post (fillStatusTemplate (TRANS ("Click to select the note; Double click to edit lyrics; _ + drag to move vertically; "
                                             "_ + drag to move horizontally; _ + _ + drag to move without snapping."),
                                      { "Shift", "Ctrl", "Ctrl", "Alt" }));
        else
            post (fillStatusTemplate (TRANS ("_ + click to add this note to the selection; _ + click to expand the selection up to this note."),
                                      { "Ctrl", "Shift" }));
    }
    else if (reference->isMain)
        post (TRANS ("This note belongs to the parent track. Double click to exit the current group."));
    else if (editorModel->getCurrentGroupIndex() != 0)
        post (fillStatusTemplate (TRANS ("This note belongs to group \"_\". Double click to enter the group."), { reference->getTargetName() }));
    else
        post (fillStatusTemplate (TRANS ("This note belongs to group \"_\". Click to select the group; Double click to enter the group."),
                                  { reference->getTargetName() }));
}

//==============================================================================
void PianoRollNoteArea::onNoteBarDragStart (const juce::MouseEvent& e)
{
    // An event from anything but a note bar gives null here, and with it a null grabbedNote, on
    // which moveDragTo does nothing.
    draggedBar = dynamic_cast<NoteBar*> (e.eventComponent);
    draggingEdge = false;
    grabbedNote = draggedBar != nullptr ? draggedBar->getNote() : nullptr;
    // The drag is reported once the pointer has left the press; the anchor is the press.
    const auto position = e.getEventRelativeTo (this).mouseDownPosition;
    const auto [time, value] = coordinateState.pixelToModel (position.x, position.y);
    anchorTime = (int64_t) time;
    // Detuning needs the exact value, moving by semitones the rounded one. Pressed at 60.4 the
    // anchor pitch is 60; at 60.6 the pointer rounds to 61 and the notes move up one, following
    // the row under the pointer rather than the distance travelled.
    anchorValue = value;
    anchorPitch = (int32_t) std::lround (value);
    anchorOffset = reference->blickOffset;
    reference->newUndoRecord();
    editorModel->getSelection().beginDrag();
}

void PianoRollNoteArea::onNoteBarDrag (const juce::MouseEvent& e) { moveDragTo (e.getEventRelativeTo (this).position, e.mods); }

// Offsets are totals since the press, not increments since the last step, so a step may be
// repeated or skipped without the error adding up.
void PianoRollNoteArea::moveDragTo (juce::Point<float> position, juce::ModifierKeys mods)
{
    if (grabbedNote == nullptr)
        return;
    // Kept so that continueDragAtPointer can repeat this step without a mouse event.
    dragPointer = position;
    dragModifiers = mods;
    auto& selection = editorModel->getSelection();
    const auto [time, value] = coordinateState.pixelToModel (position.x, position.y);
    const auto shift = mods.isShiftDown(), ctrl = mods.isCommandDown(), alt = mods.isAltDown();

    if (shift && ctrl)
    {
        // Detune in quarter semitones of the absolute pitch.
        const auto original = grabbedNote->getOriginalPitchWithDetune();
        // The resulting pitch is rounded, not the distance. With an original of 60.1 and the
        // pointer 0.3 above the press, 60.4 becomes 60.5, and the selection is detuned by 40
        // hundredths of a semitone.
        const auto target = std::round ((original + value - anchorValue) * 4.0) * 0.25;
        selection.detuneDrag ((int32_t) std::lround ((target - original) * 100.0));
        return;
    }

    const auto unsnapped = (int64_t) time - anchorTime;
    const auto onset = grabbedNote->getOnset();
    // The grid belongs to project time, so the new onset is snapped with the placement's offset
    // added, which is then taken off again. With offset 1000, onset 200 and a pointer moved by 70,
    // 1270 is snapped; if the grid answers 1300, the notes move by 100. A note that began off the
    // grid thus lands on it.
    const auto snapped = coordinateState.snap (onset + unsnapped + anchorOffset) - anchorOffset - onset;
    const auto pitchOffset = (int32_t) std::lround (value) - anchorPitch;

    int64_t timeOffset = snapped;
    int32_t semitones = pitchOffset;
    if (shift)
        timeOffset = 0;
    // The pair has to be tested before the single keys: Ctrl+Alt frees the time from the grid and
    // still changes pitch, while either key alone holds the pitch and keeps the snapping.
    if (ctrl && alt)
        timeOffset = unsnapped;
    else if (ctrl || alt)
        semitones = 0;
    selection.moveDrag (timeOffset, semitones, nullptr);
}

void PianoRollNoteArea::onNoteBarDragEnd() { finishDragEdits(); }

void PianoRollNoteArea::onNoteBarEdgeDragStart (bool leftEdge, const juce::MouseEvent& e)
{
    draggedBar = dynamic_cast<NoteBar*> (e.eventComponent);
    draggingEdge = true;
    resizeFromLeftEdge = leftEdge;
    anchorTime = (int64_t) coordinateState.pixelToTime (e.getEventRelativeTo (this).mouseDownPosition.x);
    reference->newUndoRecord();
    auto& selection = editorModel->getSelection();
    // The setting is read once, before the drag opens, so changing it takes effect with the next
    // resize.
    selection.overlaplessResizing = ApplicationSettings::getInstance().getOverlaplessResizingMode();
    selection.beginDrag();
}

// The pixel distance passed by the bar is ignored; resizeDragTo measures its own from anchorTime.
void PianoRollNoteArea::onNoteBarEdgeDrag (int, const juce::MouseEvent& e) { resizeDragTo (e.getEventRelativeTo (this).position, e.mods); }

// The edge follows the pointer's distance from the press in time, so it keeps up with a view
// that scrolls under a held pointer.
void PianoRollNoteArea::resizeDragTo (juce::Point<float> position, juce::ModifierKeys mods)
{
    dragPointer = position;
    dragModifiers = mods;
    // A copy, so that turning the snapping off holds for this step alone and not for the area.
    auto grid = coordinateState;
    if (mods.isCommandDown() && mods.isAltDown())
        grid.setSnapping (0);
    // The time covered since the press is turned into pixels at the current zoom: pressed at time
    // 1000 and now over 1600, at 0.05 pixels per unit, gives 30. A scroll changes the time under a
    // still pointer, and so the distance.
    const auto distance = juce::roundToInt ((coordinateState.pixelToTime (position.x) - (double) anchorTime) * coordinateState.getTimePxPerUnit());
    editorModel->getSelection().resizeDrag (resizeFromLeftEdge, distance, grid);
}

void PianoRollNoteArea::onNoteBarEdgeDragEnd() { finishDragEdits(); }

// The pointer to the bar clears itself when the bar is deleted, which ends the drag as far as this
// answer goes.
bool PianoRollNoteArea::isDraggingNotes() const { return draggedBar != nullptr && draggedBar->isDragging(); }

void PianoRollNoteArea::continueDragAtPointer()
{
    // After a drag its pointer and modifiers stay stored, so they must not be replayed unless a
    // drag is still going on.
    if (! isDraggingNotes())
        return;
    if (draggingEdge)
        resizeDragTo (dragPointer, dragModifiers);
    else
        moveDragTo (dragPointer, dragModifiers);
}

// Closes the brackets the drag opened: one undo step, in the transaction opened at its start.
void PianoRollNoteArea::finishDragEdits()
{
    editorModel->getSelection().finishEdits();
    // With both cleared, a late move step or a scroll finds nothing to act on.
    grabbedNote = nullptr;
    draggedBar = nullptr;
    const auto& modes = editorModel->getPianoRollModel();
    SessionAnalytics::getInstance().logEditNotePosition (modes.modeFreehand, modes.linkEditingAndPitchModes);
}

void PianoRollNoteArea::onNoteBarDoubleClick (NoteBar* bar)
{
    // A double click on a dimmed note only enters its group; editing the lyric takes another one.
    if (isEnabled())
        openLyricsEditor (bar, false);
    else
        editorModel->switchToGroup (reference->getIndexInParent(), false);
}

//==============================================================================
PianoRollNoteArea::BackgroundPressResult PianoRollNoteArea::handleBackgroundMouseDown (const juce::MouseEvent& event)
{
    BackgroundPressResult result;
    if (! isEnabled() || contextMenuOpen || ! event.mods.isLeftButtonDown())
        return result;

    const auto e = event.getEventRelativeTo (this);
    const auto [time, value] = coordinateState.pixelToModel (e.position.x, e.position.y);
    const auto clicks = e.getNumberOfClicks();
    // The phoneme row is tried before the drawing mode is looked at, so it opens in either mode
    // and no note is created on top of it. phonemeTextAt answers -1 elsewhere, and the test relies
    // on the list giving null for that index.
    if (clicks == 2)
        if (auto* bar = noteBars[phonemeTextAt (e.getPosition())])
        {
            openLyricsEditor (bar, true);
            result.phonemeEditorOpened = true;
            return result;
        }

    const auto freehand = editorModel->getPianoRollModel().modeFreehand;
    // Notes are created by a double click normally and drawn from a single press in freehand mode;
    // other click counts, such as a triple click, do nothing.
    if (! ((clicks == 2 && ! freehand) || (clicks == 1 && freehand)))
        return result;

    result.onset = coordinateState.snap ((int64_t) time - reference->blickOffset);
    result.pitch = (int32_t) std::lround (value) - reference->pitchOffset;
    if (freehand)
    {
        // Nothing is added to the group yet: the caller gets only the starting onset and pitch.
        result.startDrawing = true;
        return result;
    }

    auto* group = reference->getTarget();
    const auto index = addDrawnNote (*group, makeDefaultNote (result.onset, Blicks::perQuarter, result.pitch), applicationModel);
    if (index < 0)
    {
        // Set so that didSomething() is true and the caller can tell a refused note from a press
        // that was not used.
        result.refused = true;
        return result;
    }
    // The group owns the note by now, so it is fetched back by its index.
    editorModel->getSelection().selectNote (group->getNote (index));
    result.noteCreated = true;
    return result;
}

bool PianoRollNoteArea::handleBackgroundMouseMove (const juce::MouseEvent& e)
{
    if (editorModel->getPianoRollModel().modeDirectPitchEditing || phonemeTextAt (e.getEventRelativeTo (this).getPosition()) < 0)
        return false;
    postStatusBarMessage (editorModel, TRANS ("Double click to edit the phonemes."), 0, true);
    return true;
}

int PianoRollNoteArea::phonemeTextAt (juce::Point<int> point) const
{
    const auto time = (int64_t) coordinateState.pixelToTime (point.x) - reference->blickOffset;
    // Time narrows the search to notes sounding under the pointer; the pixel test then settles the
    // row. Where notes overlap, the first match wins.
    for (const auto index : reference->getTarget()->findNotesAt (time))
    {
        const auto* bar = noteBars[index];
        bool typed = false;
        if (bar == nullptr || phonemeTextOf (index, typed).isEmpty())
            continue;
        const auto bounds = bar->getBounds();
        // The row is as high as the bar and ends where the bar begins: a bar at y 100 with height
        // 20 answers from 80 to 99. The last 4 pixels on the right are left out, so a bar 4 pixels
        // wide or less has no phoneme row to hit.
        if (point.y >= bounds.getY() - bounds.getHeight() && point.y < bounds.getY() && point.x >= bounds.getX()
            && point.x < bounds.getRight() - std::min (bounds.getWidth(), 4))
            return index;
    }
    return -1;
}

std::vector<Note*> PianoRollNoteArea::notesInRectangle (double time, double value, double width, double height, bool firstOnly) const
{
    std::vector<Note*> inside;
    // The rectangle grows to whole rows: value 60.3 with height 1.2 covers pitches 60 and 61. With
    // no height it still covers one row, unless the value is a whole number, when it covers none.
    const auto lowRow = std::floor (value), highRow = std::ceil (value + height);
    const auto* group = reference->getTarget();
    for (int i = 0; i < group->getNumNotes(); ++i)
    {
        auto* note = group->getNote (i);
        const auto start = (double) (note->getOnset() + reference->blickOffset);
        const auto end = start + (double) note->getDuration();
        const auto row = (double) (note->pitch + reference->pitchOffset);
        // Times are compared strictly, so a note that merely touches the rectangle's left or right
        // edge stays outside.
        if (start < time + width && end > time && row >= lowRow && row < highRow)
        {
            inside.push_back (note);
            if (firstOnly)
                break;
        }
    }
    return inside;
}

void PianoRollNoteArea::selectNotesInRectangle (double time, double value, double width, double height)
{
    // Notes are added to the selection; nothing is cleared here.
    for (auto* note : notesInRectangle (time, value, width, height, false))
        editorModel->getSelection().selectNote (note);
}

bool PianoRollNoteArea::intersectsRectangle (double time, double value, double width, double height) const
{
    // The placement's own span rules out most distant rectangles without walking its notes.
    if ((double) reference->getOnset() >= time + width || (double) reference->getEnd() <= time)
        return false;
    return ! notesInRectangle (time, value, width, height, true).empty();
}

//==============================================================================
bool PianoRollNoteArea::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::tabKey)
        return false;
    auto& selection = editorModel->getSelection();
    const auto forward = ! key.getModifiers().isCommandDown();
    if (selection.getNumSelectedNotes() > 0)
    {
        selection.selectAdjacentNote (forward);
        ensureSelectedNoteVisible (forward);
        return true;
    }
    // Stepping through groups is left to the area of the main reference; elsewhere the key is not
    // consumed and travels on to the parent component.
    if (selection.getNumSelectedGroups() > 0 && reference->isMain)
    {
        selection.selectAdjacentGroup (forward);
        return true;
    }
    return false;
}

void PianoRollNoteArea::ensureSelectedNoteVisible (bool forward)
{
    const auto& selection = editorModel->getSelection();
    // The check also protects the front() below from an empty array.
    if (selection.getNumSelectedNotes() != 1)
        return;
    const auto* note = selection.getSelectedNoteArray().front();
    auto& system = editorModel->getCoordinateSystem();
    // Going forward the note's end is brought into view, going back its onset, so the side the
    // user is heading for shows.
    system.ensureTimeVisible ((double) (reference->blickOffset + (forward ? note->getEnd() : note->getOnset())));
    const auto pitch = note->pitch + reference->pitchOffset;
    // One row is kept visible on either side: for pitch 60 both 59 and 61.
    system.ensureValueVisible (pitch - 1);
    system.ensureValueVisible (pitch + 1);
}

void PianoRollNoteArea::deleteSelection()
{
    // Opened first, so that undoing the deletion does not take the preceding edit with it.
    reference->newUndoRecord();
    editorModel->getSelection().deleteSelection();
}
