/*
 * Applies editing commands to the notes and groups selected in the track editor and the
 * arrangement. handleEditCommand gets an id from handleCommandFired and either edits at once or
 * opens a dialog whose callback edits later; its result says whether the id was taken up, not
 * whether anything changed. The octave commands and the typed shift all end in transposeSelection.
 * quantizeRecordedNotes stands apart and works from a recording mode instead of a command id.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/AutomaticPitchSession.h"
#include "editing/AutoOrnamentationProcessor.h"
#include "editing/SelectedNoteEdits.h"
#include "editing/SmartQuantization.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "services/analytics/SessionAnalytics.h"

namespace
{
using C = ApplicationCommands;

float rememberedSimplicity()
{
    // Read from the settings at each call, so a run uses the value stored at that moment.
    return (float) ApplicationSettings::getInstance().getSmartQuantizationSimplicity();
}

// Gives every selected reference whose group other references share a group of its own. The
// split replaces the reference, so it leaves the selection first.
// Stops at the first group the library has no room for, returning the bound's sentence.
juce::String dissociateSharedGroups (NoteGroupReferenceSelectable& selection)
{
    // Works on a copy of the list, because unselecting changes the selection while the loop runs.
    for (auto* reference : std::vector<NoteGroupReference*> (selection.getSelectedGroupArray()))
    {
        auto* group = reference->getTarget();
        auto* track = reference->getTrack();
        auto* project = track != nullptr ? track->getProject() : nullptr;
        // Tested afresh for each reference. If the only two references to a group are both
        // selected, the first is split off, and the second is then the sole one left and keeps the
        // original group.
        if (group == nullptr || project == nullptr || group->hasSingleReference())
            continue;
        // Checked before the reference leaves the selection, so a refused one stays selected and
        // unsplit. Splits made earlier in the loop remain.
        if (auto crossed = ProjectBounds::findExcessOfLibraryGroups (*project, 1, group->getNumNotes()); crossed.isNotEmpty())
            return crossed;
        selection.unselectGroup (reference, false);
        // The index is asked for here and not stored earlier, because previous splits may have
        // changed the track's references.
        track->splitGroupReferenceToNewGroup (reference->getIndexInParent(), {});
    }
    return {};
}
// The command as the analytics name its origin: menu, key or panel.
juce::ApplicationCommandTarget::InvocationInfo invocation (int id, juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod method)
{
    // Only the id and the method are filled in; the rest keeps JUCE's defaults.
    juce::ApplicationCommandTarget::InvocationInfo info (id);
    info.invocationMethod = method;
    return info;
}
} // namespace

// Each edit opens its own undo step first, so one command is one step back. Continuations run
// later: they check the project is still there and act on the selection of that moment.
bool ApplicationModel::handleEditCommand (int id, juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod method)
{
    auto* editor = getBlickBasedEditorModel();
    // The user may have closed the arrangement; the track editor's commands still work.
    auto* arrangement = getArrangementViewModel();
    if (editor == nullptr)
        return false;
    auto& selection = editor->getSelection();
    // False means the project is gone and nothing may be edited. Cases that run at once can ignore
    // the result, since handleCommandFired has just tested the project; dialog callbacks have to
    // honour it.
    const auto openUndoStep = [this] {
        if (project == nullptr)
            return false;
        project->newUndoRecord();
        return true;
    };

    switch (id)
    {
        case C::modifyInsertLyrics:
            dialogs->insertLyricsDialog (selection.getSelectedLyrics().joinIntoString (" "), [&selection, openUndoStep] (auto answer) {
                // The text is tested first, so an empty answer opens no undo step.
                if (answer.text.isNotEmpty() && openUndoStep())
                    selection.insertLyrics (answer.text, answer.usePatternFill, answer.separateIntoCharacters);
            });
            return true;
        case C::modifyResetPhonemes: openUndoStep(); selection.resetPhonemes(); return true;
        case C::modifyResetPitch: openUndoStep(); SelectedNoteEdits::resetSelectedNotesPitch (selection); return true;
        case C::modifyResetTimingAndPhonemes: openUndoStep(); selection.resetTimingAndPhonemes(); return true;
        case C::modifyResetDetune: openUndoStep(); selection.resetDetune(); return true;
        case C::modifySimplifyParameters: openUndoStep(); selection.simplifySelectedParameters(); return true;
        case C::modifySnapToGrid:
        {
            // Arrangement groups snap to the track editor's grid too.
            const auto& grid = editor->getCoordinateSystem();
            // One step covers the notes and groups of both views, so a single undo takes the whole
            // snap back.
            openUndoStep();
            selection.snapSelectedNotesToGrid (grid);
            selection.snapSelectedGroupsToGrid (grid);
            if (arrangement != nullptr)
                arrangement->getSelection().snapSelectedGroupsToGrid (grid);
            return true;
        }
        case C::modifySmartQuantization:
            dialogs->smartQuantizationDialog ([this, &selection, openUndoStep] (bool confirmed) {
                if (! confirmed || ! openUndoStep())
                    return;
                // The simplicity does not come with the answer but from the settings, read once
                // the dialog is confirmed.
                if (! SmartQuantization::smartQuantizeSelectedNotes (selection, rememberedSimplicity()))
                    dialogs->showWarning ("Smart Quantization", "Smart Quantization failed possibly due to significant overlapping of notes "
                                                                "in the selection. Please confirm the selected contents.");
            });
            return true;
        case C::modifyRemoveShortSilences:
            // The first callback applies a threshold; the second only counts for one, so it needs
            // no undo step.
            dialogs->removeShortSilencesDialog (
                [&selection, openUndoStep] (int64_t threshold) {
                    if (openUndoStep())
                        SelectedNoteEdits::removeShortSilences (selection, threshold);
                },
                [&selection] (int64_t threshold) { return selection.countShortSilences (threshold); });
            return true;
        case C::modifyTranspose:
            dialogs->askNumber ("Transpose", "Pitch Shift (semitones)", [this] (juce::String text) {
                // Leading sign and digits count; text without them shifts by 0.
                if (text.isNotEmpty() && project != nullptr)
                    transposeSelection (text.getIntValue());
            });
            return true;
        case C::modifyOctaveUp: transposeSelection (12); return true;
        case C::modifyOctaveDown: transposeSelection (-12); return true;
        case C::modifyMergeIntoGroup:
            openUndoStep();
            dialogs->refuseBeyondBound ("Merge into Group", selection.mergeIntoGroup());
            return true;
        case C::modifyDisbandGroup:
            if (selection.getNumSelectedGroups() > 0)
            {
                openUndoStep();
                dialogs->refuseBeyondBound ("Disband Group", selection.disbandSelectedGroups());
            }
            else if (arrangement->getSelection().getNumSelectedGroups() > 0)
            {
                openUndoStep();
                dialogs->refuseBeyondBound ("Disband Group", arrangement->getSelection().disbandSelectedGroups());
            }
            return true;
        case C::modifyDissociateGroup:
        {
            openUndoStep();
            auto crossed = dissociateSharedGroups (selection);
            if (crossed.isEmpty())
                crossed = dissociateSharedGroups (arrangement->getSelection());
            dialogs->refuseBeyondBound ("Dissociate Group", crossed);
            return true;
        }

        case C::autoPitchTuning:
        case C::autoPitchTuningCustomStyle:
        case C::autoPitchRerun: launchAutoPitchCommand (id); return true;
        case C::autoOrnament:
            // True although nothing ran: false would send the command on to the message that it is
            // not available.
            if (ornamentationModel == nullptr)
                return true;
            dialogs->autoOrnamentationDialog ([this, &selection, openUndoStep] (ApplicationDialogs::OrnamentationOptions options) {
                // The model is tested again because the answer comes later, and before the step,
                // so that none is opened without it.
                if (ornamentationModel == nullptr || ! openUndoStep())
                    return;
                // The options go in before the launch, so that this run uses them.
                ornamentationModel->setOptions (options.attack, options.release);
                auto& thread = ornamentationModel->launch (selection);
                automaticPitch->getDialog().showProgress (thread, ornamentationModel->getStatusText());
            });
            return true;
        case C::autoRecomputePitch:
            // Without an instant mode processor there is nothing to recompute with, and the
            // command still counts as handled.
            if (auto* instantMode = automaticPitch->getInstantModeProcessor())
                SelectedNoteEdits::recomputeSelectedNotesPitch (selection, *instantMode);
            return true;
        case C::autoResetInstantPitch: openUndoStep(); SelectedNoteEdits::resetSelectedNotesInstantModePitch (selection); return true;
        case C::autoGenerateTake:
            if (openUndoStep())
            {
                // Read once, so that the generated take and its log entry agree on whether pitch
                // was retaken.
                const auto pitchTakes = editor->getPianoRollModel().retakeTargetPitch;
                sendEvent (std::make_unique<EventTakeSwitched> (selection.generateTake (pitchTakes)));
                const auto* reference = editor->getCurrentReference();
                // Without a current reference the take is still logged, with a default DBInfo in
                // place of the voice.
                SessionAnalytics::getInstance().logGenerateTake (reference != nullptr ? reference->getEffectiveDatabase() : DBInfo(), pitchTakes,
                                                                 invocation (id, method));
            }
            return true;
        case C::autoNextTake:
        case C::autoPreviousTake:
            openUndoStep();
            // The last argument gives the direction: true for the next take, false for the
            // previous one.
            selection.selectAdjacentTake (editor->getPianoRollModel().retakeTargetPitch, id == C::autoNextTake);
            SessionAnalytics::getInstance().logSelectTake (editor->getPianoRollModel().retakeTargetPitch, invocation (id, method));
            return true;
        case C::autoCropToActiveTakes:
        case C::autoCropToActiveOrLikedTakes:
            openUndoStep();
            // The two crop commands differ only in the last argument, which is true when liked
            // takes count too.
            selection.cropSelectedTakes (editor->getPianoRollModel().retakeTargetPitch, id == C::autoCropToActiveOrLikedTakes);
            return true;

        default: return false;
    }
}

// The pitch range the editor shows, less a semitone at either end, bounds the shift.
void ApplicationModel::transposeSelection (int semitones)
{
    auto* editor = getBlickBasedEditorModel();
    auto* arrangement = getArrangementViewModel();
    if (editor == nullptr || project == nullptr)
        return;
    const auto [low, high] = editor->getCoordinateSystem().getValueLimits();
    // With limits 0 and 100 the shift is bounded by 1 and 99. If the range is narrower than two
    // semitones, such as 60 to 61, the upper bound would come out as 60, below the lower one at
    // 61; taking the larger value makes both 61, so the bounds never cross.
    const auto lowest = low + 1.0, highest = std::max (high - 1.0, low + 1.0);
    // One record serves the notes, the editor's groups and the arrangement's groups, so they are
    // undone together.
    project->newUndoRecord();
    editor->getSelection().transposeSelectedNotes (semitones, lowest, highest);
    editor->getSelection().transposeSelectedGroups (semitones, lowest, highest);
    if (arrangement != nullptr)
        arrangement->getSelection().transposeSelectedGroups (semitones, lowest, highest);
}

// Recorded notes are selected; they are then quantized as the recording setting says.
void ApplicationModel::quantizeRecordedNotes (int mode)
{
    auto* editor = getBlickBasedEditorModel();
    if (editor == nullptr)
        return;
    if (mode == ApplicationSettings::askMe)
    {
        // The answer calls this method again with a definite mode, smart for 1 and the grid for 2,
        // so it cannot ask twice and the editor is looked up afresh. Other answers leave the notes
        // as recorded.
        dialogs->quantizeRecordedNotesDialog ([this] (int answer) {
            if (answer == 1 || answer == 2)
                quantizeRecordedNotes (answer == 1 ? ApplicationSettings::smart : ApplicationSettings::snapToGrid);
        });
        return;
    }
    // A mode other than these two changes nothing.
    if (mode == ApplicationSettings::smart)
        SmartQuantization::smartQuantizeSelectedNotes (editor->getSelection(), rememberedSimplicity());
    else if (mode == ApplicationSettings::snapToGrid)
        editor->getSelection().snapSelectedNotesToGrid (editor->getCoordinateSystem());
}
