// The lanes' mouse: selection and drags of blocks, the empty lanes, double clicks that open a
// group in the track editor, and note groups dropped from the group library.
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ArrangementViewModel.h"
#include "appmodel/BlickBasedEditorModel.h"
#include "appmodel/LibraryGroupDrag.h"
#include "appmodel/StatusBarMessages.h"
#include "ui/arrangement/TrackArrangeArea.h"
#include "ui/toolkit/UIResourceManager.h"

namespace
{
// The cast gives null when the root of the object is not an ApplicationModel, so callers check the
// result before using it.
ApplicationModel* applicationModelAbove (NestedObject& object) { return dynamic_cast<ApplicationModel*> (object.getRoot()); }

// PopupMenu reports 0 when it is dismissed, so this id must differ from 0 for the callback to tell
// a choice from a dismissal.
constexpr int lanePasteItemId = 0x7000000;

// "Mouse Wheel", after the modifier that selects the gesture when there is one.
juce::String wheelGesture (const juce::String& modifier)
{
    const auto shown = modifier == "Command" ? juce::String ("Ctrl") : modifier;
    return (shown.isEmpty() ? juce::String() : shown + " + ") + TRANS ("Mouse Wheel");
}

// Each value fills the first underscore still left, so the values must come in the order of the
// gaps and must hold no underscore themselves. With { "Ctrl", "Shift" } the first "_ + click"
// becomes "Ctrl + click" and the second "Shift + click". A translated template has to keep its
// gaps in the same order.
juce::String fillTemplate (juce::String text, std::initializer_list<juce::String> values)
{
    for (const auto& value : values)
        text = text.replaceFirstOccurrenceOf ("_", value);
    return text;
}

// A null track counts as not audio. Callers that need a track must test for null as well.
bool isAudioTrack (const Track* track) { return track != nullptr && track->mainRef.isInstrumental; }

bool isNoteGroupDrag (const juce::DragAndDropTarget::SourceDetails& details)
{
    return LibraryGroupDrag::isLibraryGroupDrag (details.description);
}
} // namespace

// The hint follows what a press would do now: a selected block can be unselected, an unselected
// one can join an existing selection, and without a selection the plain gestures are shown.
void TrackArrangeArea::onArrangementGroupMouseEnter (ArrangementGroup& block, const juce::MouseEvent&)
{
    if (block.isSelected())
        showStatusHint (fillTemplate (TRANS ("_ + click to unselect the group."), { "Ctrl" }));
    else if (model.getSelection().hasSelectedContent())
        showStatusHint (fillTemplate (TRANS ("_ + click to add this group to the selection; _ + click to expand the selection up to this group."),
                                      { "Ctrl", "Shift" }));
    else
        showStatusHint (fillTemplate (TRANS ("Click to select the group; Double click to enter the group; _ + _ + drag to move without snapping."),
                                      { "Ctrl", "Alt" }));
}

void TrackArrangeArea::mouseEnter (const juce::MouseEvent&)
{
    const auto modifiers = ApplicationSettings::getInstance().getNavigationModifiers();
    const auto scroll = wheelGesture (modifiers.horizontalNavigation), zoom = wheelGesture (modifiers.horizontalZooming);
    auto* application = applicationModelAbove (model);
    auto* editor = application != nullptr ? application->getBlickBasedEditorModel() : nullptr;
    // Group 0 is the main group of the track, so an index above 0 means a placed group is open in
    // the editor. Only then is there something to exit, which mouseDoubleClick does by opening
    // group 0.
    if (editor != nullptr && editor->getCurrentGroupIndex() > 0)
        showStatusHint (fillTemplate (TRANS ("Scroll: _; Zoom: _; _"), { scroll, zoom, TRANS ("Double click to exit the current group.") }));
    else
        showStatusHint (fillTemplate (TRANS ("Scroll: _; Zoom: _."), { scroll, zoom }));
}

void TrackArrangeArea::showStatusHint (const juce::String& text) { postStatusBarMessage (&model, text, 0, true); }

// Returns whether this press changed the selection. A block that is already selected leaves it
// untouched, so a drag that starts on it still moves every selected group, and unselecting with
// Ctrl is left to onArrangementGroupClick.
bool TrackArrangeArea::onArrangementGroupMouseDown (ArrangementGroup& block, const juce::MouseEvent& e)
{
    // The block takes the keyboard focus only if the lanes or one of their children already hold
    // it.
    block.toFront (hasKeyboardFocus (true));
    if (block.isSelected())
        return false;
    auto& selection = model.getSelection();
    auto* reference = &block.getReference();
    if (e.mods.isCommandDown())
    {
        selection.selectGroup (reference);
    }
    else if (e.mods.isShiftDown())
    {
        selection.selectGroupsBetween (reference);
    }
    else
    {
        // A plain press replaces the selection, while the two modifier branches above keep what is
        // already selected.
        selection.clearAll (true);
        selection.selectGroup (reference);
    }
    return true;
}

void TrackArrangeArea::onArrangementGroupClick (ArrangementGroup& block, const juce::MouseEvent& e)
{
    if (! e.mods.isCommandDown() || ! block.isSelected())
        return;
    model.getSelection().unselectGroup (&block.getReference(), false);
}

void TrackArrangeArea::onArrangementGroupRightClick (ArrangementGroup& block)
{
    auto* application = applicationModelAbove (model);
    auto* commands = application != nullptr ? application->getCommandManager() : nullptr;
    // commands is also null when there is no application, so this one test covers the use of
    // application further down.
    if (commands == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addCommandItem (commands, ApplicationCommands::editCopy);
    menu.addCommandItem (commands, ApplicationCommands::editCut);
    menu.addCommandItem (commands, ApplicationCommands::editDelete);
    menu.addSeparator();
    menu.addSubMenu (TRANS ("Set Voice"), application->getSetVoiceMenu (&block.getReference()), true);
    menu.addCommandItem (commands, ApplicationCommands::modifyDisbandGroup);
    menu.addCommandItem (commands, ApplicationCommands::modifyDissociateGroup);
    // The command items and the voice entries act themselves.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
}

void TrackArrangeArea::onArrangementGroupDoubleClick (ArrangementGroup& block, const juce::MouseEvent&)
{
    auto& reference = block.getReference();
    auto* track = reference.getTrack();
    if (track == nullptr || isAudioTrack (track))
        return;
    auto* editor = openInEditor (track, reference.getIndexInParent());
    if (editor == nullptr)
        return;
    // Bring the group into the editor's view when it lies wholly outside it.
    auto& view = editor->getCoordinateSystem();
    // A group that is even partly visible leaves the view where it is. With a view of 0 to 100, a
    // group from 150 to 200 is brought in with its end at the right edge; with a view of 300 to
    // 400, the same group gets its start at the left edge.
    const auto [left, right] = view.getTimeViewRange();
    const auto start = (double) reference.blickOffset, end = start + (double) reference.getDuration();
    if (right < start)
        view.setTimeRight (end);
    else if (left > end)
        view.setTimeLeft (start);
}

BlickBasedEditorModel* TrackArrangeArea::openInEditor (Track* track, int groupNumber)
{
    auto* application = applicationModelAbove (model);
    auto* editor = application != nullptr ? application->getBlickBasedEditorModel() : nullptr;
    if (editor == nullptr)
        return nullptr;
    // A null track keeps the current one, so a double click outside the rows still returns the
    // editor to the main group.
    if (track != nullptr && application->getCurrentTrack() != track)
        application->setCurrentTrack (track, true);
    // The index is read after the track has been set, so that it is compared for the track now
    // current.
    if (editor->getCurrentGroupIndex() != groupNumber)
        editor->switchToGroup (groupNumber, false);
    return editor;
}

void TrackArrangeArea::onArrangementGroupDragStart (ArrangementGroup& block, const juce::MouseEvent& e)
{
    // Measured from the mouse-down position, not from where the drag was recognised, so the first
    // pixels of the movement count too. The lanes' own coordinates are used because the block
    // moves under the pointer.
    grabTime = (int64_t) viewState.pixelToTime ((double) e.getEventRelativeTo (this).getMouseDownX());
    grabRow = model.getRows().indexOfTrack (block.getReference().getTrack());
    targetRow = -1;
    // The undo record is opened before the selection begins its drag, so the moves that follow
    // fall into it.
    if (auto* track = block.getReference().getTrack())
        track->newUndoRecord();
    model.getSelection().beginDrag();
}

void TrackArrangeArea::onArrangementGroupDrag (const juce::MouseEvent& e)
{
    const auto event = e.getEventRelativeTo (this);
    // The delta is the whole distance from the grab point, not the step since the last event:
    // grabbed at 1000 with the pointer now at 1600, it is 600.
    const auto delta = (int64_t) viewState.pixelToTime ((double) event.x) - grabTime;
    const auto row = rowAt (event.y);
    // While the pointer stays in the row it started from, targetRow remains -1 and the drag is
    // purely horizontal. Once another row has been a target, the first row can be chosen again.
    // Over an audio row or outside the rows, the last target stands.
    if (row >= 0 && ! isAudioTrack (trackOfRow (row)) && (targetRow >= 0 || row != grabRow))
        targetRow = row;

    for (auto& list : blocks)
        for (auto& block : list)
            if (block->isSelected())
                block->setTargetRow (targetRow);

    // Snapping is switched off on a copy, so the view state of the lanes keeps its setting. The
    // modifiers are read at each drag event and can therefore be pressed or released midway.
    auto snapping = viewState;
    if (e.mods.isCommandDown() && e.mods.isAltDown())
        snapping.setSnapping (0);
    model.getSelection().moveDrag (delta, 0, &snapping);
    // A change of row alone moves no reference, so no reposition event lays the blocks out.
    layOutAllBlocks();
}

void TrackArrangeArea::onArrangementGroupDragEnd()
{
    auto& selection = model.getSelection();
    // The move in time is completed before the groups change tracks. trackOfRow has to give null
    // for a targetRow of -1, which is how a drag within its own row skips the transfer.
    selection.finishEdits();
    if (auto* target = trackOfRow (targetRow))
        selection.moveSelectedGroupsToTrack (*target);
    // Both the area and its blocks must forget the target before the layout below, or blocks would
    // still be placed by the row of the finished drag.
    targetRow = -1;
    for (auto& list : blocks)
        for (auto& block : list)
            block->setTargetRow (-1);
    layOutAllBlocks();
}

//==============================================================================
void TrackArrangeArea::mouseDown (const juce::MouseEvent& e)
{
    // Stored before the menu opens, because a paste chosen there takes its time from this
    // position.
    lastMouseDownX = e.x;
    // Only the left button clears the selection; opening the lane menu keeps it.
    if (e.mods.isLeftButtonDown())
        model.getSelection().clearAll (true);
    else if (e.mods.isRightButtonDown())
        showLaneMenu();
}

void TrackArrangeArea::showLaneMenu()
{
    auto* application = applicationModelAbove (model);
    if (application == nullptr)
        return;
    juce::PopupMenu menu;
    menu.addItem (lanePasteItemId, TRANS ("Paste"), application->getClipboard().hasGroups());
    // The view pastes at the snapped time under the last mouse-down.
    menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                        [lanes = juce::Component::SafePointer<TrackArrangeArea> (this), application] (int result) {
                            // The menu is answered later, when the lanes may already be gone.
                            // application is used only after lanes has proved to be alive.
                            if (lanes != nullptr && result == lanePasteItemId)
                                if (auto* commands = application->getCommandManager())
                                    commands->invokeDirectly (ApplicationCommands::editPaste, false);
                        });
}

void TrackArrangeArea::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Below or between the rows track is null, which passes the audio test and lets openInEditor
    // keep the current track.
    auto* track = trackOfRow (rowAt (e.y));
    if (! isAudioTrack (track))
        openInEditor (track, 0);
}

//==============================================================================
bool TrackArrangeArea::isInterestedInDragSource (const SourceDetails& details) { return isNoteGroupDrag (details); }

void TrackArrangeArea::itemDragEnter (const SourceDetails& details)
{
    // The drag image belongs to the container and is changed only for note group drags;
    // itemDragExit switches it again when the pointer leaves the lanes.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this); container != nullptr && isNoteGroupDrag (details))
        container->setCurrentDragImage (juce::ScaledImage (UIResourceManager::getInstance()->getImage (1), 1.0));
}

void TrackArrangeArea::itemDragExit (const SourceDetails& details)
{
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this); container != nullptr && isNoteGroupDrag (details))
        container->setCurrentDragImage (juce::ScaledImage (UIResourceManager::getInstance()->getImage (0), 1.0));
}

void TrackArrangeArea::itemDropped (const SourceDetails& details)
{
    auto* project = getProject();
    const auto rows = model.getRows().getNumRows();
    if (project == nullptr || rows == 0)
        return;
    // A drop outside the rows goes to the last row; the early return above guarantees that there
    // is one.
    auto row = rowAt (details.localPosition.y);
    if (row < 0)
        row = rows - 1;
    auto* track = trackOfRow (row);
    if (track == nullptr || isAudioTrack (track))
        return;
    // The group is looked up in this project from the drag description. Without a match nothing
    // has been changed yet, and no undo record is left behind.
    auto* group = LibraryGroupDrag::findGroup (*project, details.description);
    if (group == nullptr)
        return;
    auto reference = std::make_unique<NoteGroupReference> (group, track);
    // The drop position becomes a time and is then snapped with the view's own setting; the drag
    // modifiers of the blocks play no part here.
    reference->blickOffset = viewState.snap ((int64_t) viewState.pixelToTime (details.localPosition.x));
    track->newUndoRecord();
    track->addGroupReference (std::move (reference), 0, true);
}
