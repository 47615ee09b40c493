/*
 * Carries out application commands for files, history, mixer, tracks, transport and scripts.
 * handleCommandFired is the entry: it drops the commands the window answers, acts on its own cases
 * and offers the rest to handleEditCommand before reporting a command as unavailable. Dialogs
 * answer through callbacks that run later. Starting playback or recording goes through
 * outputDevicePlays, which shows its own warning, so a caller only has to skip its action on
 * false.
 */
#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/InstrumentalTracks.h"
#include "model/Project.h"
#include "model/ProjectBounds.h"
#include "scripting/manager/ScriptManager.h"

#include <algorithm>

namespace
{
using C = ApplicationCommands;

// Commands the window's views and tools carry out: the window gets the same event after the
// model and answers them there.
bool isLeftToTheWindow (int id)
{
    const auto category = ApplicationCommands::getCategory (id);
    // Undo and redo belong to the Edit category but act on the model's history, so they are
    // excepted and reach stepThroughHistory.
    return (category == "Edit" && id != C::editUndo && id != C::editRedo) || category == "View" || category == "Misc"
           || id == C::modifyCreateAnchorPoints;
}

void editMixer (Track* track, const std::function<void (TrackMixer&)>& change)
{
    if (track == nullptr)
        return;
    // The undo record comes before the edit, so that the change between beginEdit and finishEdit
    // belongs to a step of its own. Without a track nothing is recorded.
    track->newUndoRecord();
    track->mixer.beginEdit();
    change (track->mixer);
    track->mixer.finishEdit (true);
}

bool isSingingTrack (const Track* track)
{
    return track != nullptr && ! track->mainRef.isInstrumental;
}
} // namespace

void ApplicationModel::stepThroughHistory (bool back)
{
    // If there was nothing to undo or redo, the saved state is left alone. After a step that
    // worked, at least one direction should be open; if neither is, the history was emptied and
    // the saved state is dropped with it.
    if (! (back ? undoManager.undo() : undoManager.redo()))
        return;
    // A step that went through leaves itself to redo or undo.
    if (! undoManager.canUndo() && ! undoManager.canRedo())
        savedState.forget();
}

void ApplicationModel::handleCommandFired (int id, juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod method)
{
    // Without a project no command here runs, not even New or Open, so the cases below may
    // dereference it; only callbacks that run later have to test it again.
    if (project == nullptr || isLeftToTheWindow (id))
        return;

    auto* editor = getBlickBasedEditorModel();
    const auto askFirst = [this] (const juce::String& title, std::function<void()> then) {
        if (hasUnsavedChanges())
            dialogs->askDiscardUnsavedChanges (title, std::move (then));
        else
            then();
    };
    auto& axis = project->getTimeAxis();

    switch (id)
    {
        case C::fileNew: askFirst ("New...", [this] { newProject(); }); break;
        case C::fileOpen:
            askFirst ("Open...", [this] { dialogs->chooseFileToOpen ("Open...", "*.qlp;*.qla", [this] (juce::String path) { openChosenFile (path); }); });
            break;
        case C::fileSave:
            // The order matters: a project without a path needs one before its file can be looked
            // for. A recovered project asks before it overwrites a file that still exists; if that
            // file is gone, there is nothing to replace and it saves directly.
            if (project->filePath.isEmpty())
                chooseAndSaveAs();
            else if (recoveredOverSavedFile && juce::File (project->filePath).exists())
                askToReplaceWithRecovered();
            else
                saveProject();
            break;
        case C::fileSaveAs: chooseAndSaveAs(); break;
        case C::fileImport:
            askFirst ("Import...", [this] {
                dialogs->chooseFileToOpen ("Import...", getForeignImportFilePatterns(), [this] (juce::String path) { importProject (path); });
            });
            break;
        case C::fileImportAsTracks:
            dialogs->chooseFileToOpen ("Import as Tracks...", getImportFilePatterns(), [this] (juce::String path) { importProjectAsTracks (path); });
            break;
        case C::fileExportMidi:
            dialogs->chooseFileToSave ("Export as Midi...", {}, "mid", [this] (juce::String path) { exportMidi (path); });
            break;
        case C::fileExportUST:
            dialogs->chooseFileToSave ("Export current group as UST...", {}, "ust", [this] (juce::String path) { exportCurrentGroupAsUST (path); });
            break;

        case C::editUndo:
        case C::editRedo: stepThroughHistory (id == C::editUndo); break;

        case C::projectMute: editMixer (currentTrack, [] (TrackMixer& m) { m.mute = ! m.mute; }); break;
        case C::projectSolo: editMixer (currentTrack, [] (TrackMixer& m) { m.solo = ! m.solo; }); break;
        case C::projectResetMixer:
            editMixer (currentTrack, [] (TrackMixer& m) {
                m.gainDecibel = 0.0;
                m.pan = 0.0;
            });
            break;
        case C::projectNewTrack:
            // The bound is tested before the undo record, so a refused track leaves no empty step
            // behind.
            if (const auto crossed = ProjectBounds::findExcessOfTracks (*project, 1, 0); crossed.isNotEmpty())
            {
                dialogs->refuseBeyondBound ("Create a New Track", crossed);
                break;
            }
            project->newUndoRecord();
            project->addTrack (std::make_unique<Track> (project.get()), -1, true);
            break;
        case C::projectNewInstrumentalTrack:
            dialogs->chooseInstrumental ([this] (juce::File file) {
                // The chooser answers later, when the project may be gone.
                if (project != nullptr)
                    dialogs->refuseBeyondBound ("Create a New Instrumental Track", InstrumentalTracks::append (*project, file));
            });
            break;
        case C::projectPreviousTrack:
        case C::projectNextTrack:
        {
            // Previous reuses the forward search on a reversed list. With singing tracks A and C
            // around instrumental B, going back from C searches the list C, B, A from B on, skips
            // B and lands on A. There is no wrap at either end.
            auto tracks = project->getTracksInDisplayOrder();
            if (id == C::projectPreviousTrack)
                std::reverse (tracks.begin(), tracks.end());
            const auto at = std::find (tracks.begin(), tracks.end(), currentTrack);
            // When the current track is not in the list, Next starts at the first track, while
            // Previous has nowhere to go back from.
            if (at == tracks.end() && id == C::projectPreviousTrack)
                break;
            const auto next = std::find_if (at == tracks.end() ? tracks.begin() : at + 1, tracks.end(), isSingingTrack);
            if (next != tracks.end())
            {
                currentTrack = *next;
                if (editor != nullptr)
                    editor->setCurrentTrack (currentTrack, false);
            }
            break;
        }
        case C::projectPreviousGroup:
            // Index 0 is the main group, which is where stepping back ends.
            if (editor != nullptr && editor->getCurrentGroupIndex() >= 1)
                editor->switchToGroup (editor->getCurrentGroupIndex() - 1, false);
            break;
        case C::projectNextGroup:
            // The highest index equals the number of references, since 0 is taken by the main
            // group: with 3 references, index 2 moves to 3 and index 3 stays.
            if (editor != nullptr && currentTrack != nullptr && editor->getCurrentGroupIndex() < currentTrack->getNumGroupReferences())
                editor->switchToGroup (editor->getCurrentGroupIndex() + 1, false);
            break;
        case C::projectMainGroup:
            if (editor != nullptr)
                editor->switchToGroup (0, false);
            break;

        case C::transportPlay:
            if (outputDevicePlays())
                playbackModel.play (false, true);
            break;
        case C::transportPause: playbackModel.pause(); break;
        case C::transportStop: playbackModel.stop(); break;
        case C::transportLoopSelection:
        {
            auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
            auto notes = editor != nullptr ? editor->getSelection().getSelectedNotes() : std::vector<Note*>();
            // The device is tested last, so its warning appears only when there are notes to loop.
            if (reference == nullptr || notes.empty() || ! outputDevicePlays())
                break;
            std::stable_sort (notes.begin(), notes.end(), [] (const Note* a, const Note* b) { return a->getOnset() < b->getOnset(); });
            // Onsets are relative to the group, so the reference's offset is added: with offset
            // 1000, notes at 200 and at 500 lasting 100 give a loop from 1200 to 1600. The sort
            // above is what makes front and back the first and last onset.
            const auto start = reference->blickOffset + notes.front()->getOnset();
            const auto end = reference->blickOffset + notes.back()->getOnset() + notes.back()->getDuration();
            const auto span = axis.getSecondsSpan (start, std::max (end, start));
            // The range is set before looping is switched on and playback starts, so play begins
            // with the loop in place.
            playbackModel.setLoopRange (true, span.first, span.second);
            playbackModel.setLooping (true, true);
            playbackModel.play (false, true);
            break;
        }
        case C::transportSeekBeginning: playbackModel.seek (true, true, 0.0); break;
        case C::transportSeekEnd: playbackModel.seek (true, true, axis.getSecondsFromBlick (project->getDuration())); break;
        case C::transportSeekMeasure:
            dialogs->askNumber ("Seek to Measure", "Destination (measure number)", [this] (juce::String text) {
                if (text.isEmpty() || project == nullptr)
                    return;
                const auto& a = project->getTimeAxis();
                // The user counts measures from 1 and the axis from 0, so an entry of 5 asks for
                // index 4. A measure beyond the project's end goes to the end.
                const auto target = std::min (a.getBlickFromMeasure (text.getIntValue() - 1), project->getDuration());
                playbackModel.seek (true, true, a.getSecondsFromBlick (target));
            });
            break;
        case C::transportRecord:
            if (outputDevicePlays())
                playbackModel.record (true);
            break;

        case C::scriptsRescan: scriptManager->scanScripts(); break;
        case C::scriptsOpenFolder:
        {
            const auto folder = ApplicationPaths::getScriptsFolder();
            folder.createDirectory(); // deleted since the start, it is a place to put scripts again
            openOnDesktop (folder.getFullPathName());
            break;
        }
        case C::scriptsAbortAll: scriptManager->abortAllRunningScripts(); break;

        default:
            // handleEditCommand also returns false when there is no editor, so an edit command
            // then ends in the message below unless it is a window command.
            if (handleEditCommand (id, method) || ApplicationCommands::isWindowCommand (id))
                break;
            // A command of the table that nothing carries out says so instead of doing nothing.
            postStatusBarMessage (juce::String ("\"_\" is not available yet.").replace ("_", commandManager->getNameOfCommand (id)), true);
            break;
    }
}

void ApplicationModel::openOnDesktop (const juce::String& target)
{
    desktopOpener.open (target, [this] (const juce::String& message) { dialogs->showWarning (juce::translate ("Cannot Open"), message); });
}

bool ApplicationModel::outputDevicePlays()
{
    // A device whose sound server went away stays current but reports that it stopped playing.
    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->isOpen() && device->isPlaying())
        return true;
    dialogs->showWarning ("Play", noPlayingDeviceText);
    return false;
}

void ApplicationModel::askToReplaceWithRecovered()
{
    const auto text = juce::String ("Replace \"_\" with the recovered project? The file holds what was last saved before the studio ended "
                                    "unexpectedly.")
                          .replace ("_", project->filePath);
    dialogs->askOkCancel ("Save Project", text, "Replace", "Cancel", [this] (int answer) {
        // Any answer but 1 leaves the saved file as it is. The project is tested because the
        // answer comes later.
        if (answer == 1 && project != nullptr)
            saveProject();
    });
}

void ApplicationModel::chooseAndSaveAs()
{
    dialogs->chooseFileToSave ("Save As...", juce::File (project->filePath), "qlp", [this] (juce::String path) { saveProjectAs (path); });
}
