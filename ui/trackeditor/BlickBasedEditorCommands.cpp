// The track editor's commands: clipboard, selection, tools and anchor points. Every one of them
// may arrive while the editor shows no track (an empty project, the last track removed), so
// each looks for the current track or group before it walks it.
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "editing/SelectedNoteEdits.h"
#include "model/NoteGroup.h"
#include "model/Track.h"
#include "ui/trackeditor/BlickBasedEditor.h"

namespace
{
// Parameter edited in the piano roll itself: selectAll uses it in direct pitch editing, and
// createAnchorPoints uses it when no panel holds the focus.
const ParameterType editorPitchDeviation { ParameterType::pitchDelta, {} };
} // namespace

void BlickBasedEditor::handleCommand (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    auto& selection = editorModel->getSelection();
    auto& flags = editorModel->getPianoRollModel();
    switch (info.commandID)
    {
        case ApplicationCommands::editCopy: copySelection(); break;
        // The copy has to come first, because it reads the selection that the deletion then
        // removes.
        case ApplicationCommands::editCut:
            copySelection();
            deleteSelection();
            break;
        // Only an invocation marked direct pastes at once. One from a menu, a key press or a
        // button takes the route through the user's paste options.
        case ApplicationCommands::editPaste: paste (info.invocationMethod == juce::ApplicationCommandTarget::InvocationInfo::direct); break;
        case ApplicationCommands::editDelete: deleteSelection(); break;
        case ApplicationCommands::editSelectAll: selectAll(); break;
        case ApplicationCommands::editSelectAllParameters: selectAllParameters (false); break;
        case ApplicationCommands::editSelectParametersForNotes: selectAllParameters (true); break;
        case ApplicationCommands::editUnselect: selection.clearAll (true); break;
        case ApplicationCommands::viewMultiEditTool: chooseTool (ParameterPanelModel::modeMultiEdit); break;
        case ApplicationCommands::viewPencilTool: chooseTool (ParameterPanelModel::modeFreehand); break;
        case ApplicationCommands::viewLineTool: chooseTool (ParameterPanelModel::modeLine); break;
        case ApplicationCommands::viewDirectPitchEditing: flags.setDirectPitchEditing (! flags.modeDirectPitchEditing); break;
        case ApplicationCommands::viewMelodyOutline:
            flags.showMelodyOutline = ! flags.showMelodyOutline;
            flags.postChanged (false, false);
            break;
        case ApplicationCommands::modifyCreateAnchorPoints: createAnchorPoints(); break;
        default: break;
    }
}

// Passing true to hasKeyboardFocus also counts focus held by a child of the panel. Entries may be
// null, since an item that is no panel keeps its place in the list, so the null test must stay.
ParameterPanel* BlickBasedEditor::focusedPanel() const
{
    for (const auto* panels : { &bottomPanels, &topPanels })
        for (const auto& panel : *panels)
            if (panel != nullptr && panel->hasKeyboardFocus (true))
                return panel.get();
    return nullptr;
}

void BlickBasedEditor::copySelection()
{
    // Nothing selected copies nothing: the clipboard keeps what it holds, as in the arrangement.
    auto& selection = editorModel->getSelection();
    if (! selection.hasSelectedContent())
        return;
    // The left edge of the visible time range, cut to a whole number, goes along as the origin of
    // the copied content.
    const auto origin = (int64_t) editorModel->getCoordinateSystem().getTimeViewRange().first;
    applicationModel->getClipboard().copyFromTrackSelection (selection, origin, true);
}

void BlickBasedEditor::deleteSelection()
{
    auto* track = editorModel->getCurrentTrack();
    if (track == nullptr)
        return;
    // Opening a record before the change keeps the deletion apart from earlier edits, so one undo
    // brings back just what was deleted.
    track->newUndoRecord();
    editorModel->getSelection().deleteSelection();
}

// The focus picks the target time: the last press in the piano roll, else the last press in the
// focused panel. With the focus in neither, the options keep their default mode and time.
void BlickBasedEditor::paste (bool direct)
{
    if (! direct)
    {
        handlePasteFromMenuCommand();
        return;
    }
    Clipboard::PasteOptions options;
    const auto& system = editorModel->getCoordinateSystem();
    // Takes an x measured from the start of the note area. The time is cut to a whole number
    // before it is snapped.
    const auto timeAt = [&system] (int x) { return system.snap ((int64_t) system.pixelToTime ((double) x)); };
    if (pianoRoll.hasKeyboardFocus (true))
    {
        options.mode = Clipboard::PasteOptions::earliestAtTime;
        // The press position counts from the piano roll's own left edge, so the note area's offset
        // comes off first: a press at 150 with the area starting at 60 converts x = 90.
        options.time = timeAt (pianoRoll.getLastPressPosition().x - pianoRoll.getNoteAreaBounds().getX());
    }
    else if (auto* panel = focusedPanel())
    {
        // The lane starts at the panel's left edge, which lies over the note area's start.
        options.mode = Clipboard::PasteOptions::earliestAtTime;
        options.time = timeAt (panel->getLastMouseDownPosition().x);
    }
    pasteWith (options);
}

void BlickBasedEditor::handlePasteFromMenuCommand()
{
    // The options may arrive after the user has answered a question, when this editor may be gone.
    // The safe pointer then reads null and the paste is dropped.
    applicationModel->getPasteOptions (CoordinateState (editorModel->getCoordinateSystem()),
                                       [safe = juce::Component::SafePointer<BlickBasedEditor> (this)] (Clipboard::PasteOptions options) {
                                           if (safe != nullptr)
                                               safe->pasteWith (options);
                                       });
}

// Both paste routes end here. The track and reference are looked up again at this point, because
// they may have changed while the options were being asked for.
void BlickBasedEditor::pasteWith (const Clipboard::PasteOptions& options)
{
    auto* reference = editorModel->getCurrentReference();
    auto* track = editorModel->getCurrentTrack();
    if (reference == nullptr || track == nullptr)
        return;
    auto& clipboard = applicationModel->getClipboard();
    auto& selection = editorModel->getSelection();
    // This test runs before either paste call, so a refused paste leaves the model as it was. A
    // non-empty text means refusal and becomes the end of the warning.
    if (reference->getTarget() != nullptr)
        if (const auto crossed = clipboard.findBoundCrossedByPasteInto (*reference->getTarget()); crossed.isNotEmpty())
        {
            applicationModel->getDialogs().showWarning ("Paste", "Nothing was pasted. " + crossed);
            return;
        }
    // While the main group is edited the paste goes to the whole track; otherwise it goes into the
    // group placement being edited.
    if (reference == &track->mainRef)
        clipboard.pasteIntoTrack (*track, options, &selection);
    else
        clipboard.pasteIntoGroup (*reference, options, &selection);
}

// What gets selected depends on the focus: piano roll or title bar means notes or pitch points, a
// parameter panel means that panel's points, and anything else leaves the selection alone.
void BlickBasedEditor::selectAll()
{
    auto& selection = editorModel->getSelection();
    if (pianoRoll.hasKeyboardFocus (true) || title.hasKeyboardFocus (true))
    {
        // Direct pitch editing replaces the parameter selection only; selected notes and groups
        // stay as they are.
        if (editorModel->getPianoRollModel().modeDirectPitchEditing)
        {
            selection.clearParameters (true);
            selection.selectAllPoints (editorPitchDeviation);
            return;
        }
        selection.clearGroups (true);
        selection.clearNotes (true);
        auto* reference = editorModel->getCurrentReference();
        auto* group = reference != nullptr ? reference->getTarget() : nullptr;
        if (group == nullptr)
            return;
        for (int i = 0; i < group->getNumNotes(); ++i)
            selection.selectNote (group->getNote (i));
        // Group placements can be selected only from the main group. Index 0 is the main
        // reference, so the loop starts at 1 and includes the count: two placements have the
        // indices 1 and 2.
        if (auto* track = editorModel->getCurrentTrack(); track != nullptr && reference == &track->mainRef)
            for (int i = 1; i <= track->getNumGroupReferences(); ++i)
                selection.selectGroup (track->getGroupReference (i));
    }
    else if (auto* panel = focusedPanel())
    {
        selection.clearParameters (true);
        panel->selectAllEditedPoints();
    }
}

// The parameter selection is cleared before the group is looked up, so without a group the command
// still leaves no parameter points selected. The note selection isn't cleared, as the variant for
// notes depends on it.
void BlickBasedEditor::selectAllParameters (bool underNotesOnly)
{
    auto& selection = editorModel->getSelection();
    selection.clearParameters (true);
    auto* reference = editorModel->getCurrentReference();
    auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    if (group == nullptr)
        return;
    for (const auto& type : group->getAllAutomations())
    {
        if (underNotesOnly)
            selection.selectPointsForNotes (type);
        else
            selection.selectAllPoints (type);
    }
}

// A focused panel takes the tool for itself alone, and its event goes out only on a real change.
// Without one the piano roll gets it, which only distinguishes freehand from the rest, so the line
// tool there acts like multi-edit.
void BlickBasedEditor::chooseTool (int editingMode)
{
    if (auto* panel = focusedPanel())
    {
        auto& panelModel = panel->getPanelModel();
        if (panelModel.editingMode != editingMode)
        {
            panelModel.editingMode = editingMode;
            panelModel.sendEvent (std::make_unique<ParameterPanelModel::EventEditingModeChanged>());
        }
        return;
    }
    editorModel->getPianoRollModel().setFreehand (editingMode == ParameterPanelModel::modeFreehand);
}

void BlickBasedEditor::createAnchorPoints()
{
    auto* panel = focusedPanel();
    // The focused panel's edit type decides which parameter receives the points.
    const auto type = panel != nullptr ? panel->getPanelModel().getEditType() : editorPitchDeviation;
    // The points undo as a step of their own, not with whatever was done before.
    if (auto* track = editorModel->getCurrentTrack())
        track->newUndoRecord();
    SelectedNoteEdits::createAnchorPoints (editorModel->getSelection(), type,
                                           ApplicationSettings::getInstance().getParameterPointCreationAnchorSeparation());
}
