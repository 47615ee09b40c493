#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/AutomaticPitchSession.h"
#include "appmodel/HeldEdits.h"
#include "appmodel/MainMenuModel.h"
#include "model/CompoundChange.h"
#include "model/Project.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/ProjectManager.h"
#include "scripting/manager/ScriptManager.h"

namespace
{
bool isInstrumental (const Track* track)
{
    return track != nullptr && track->mainRef.isInstrumental;
}

// MIDI Machine Control command bytes the transport follows.
enum MachineControl
{
    mmcStop = 1,
    mmcPlay = 2,
    mmcFastForward = 4,
    mmcRewind = 5,
    mmcRecordStrobe = 6,
    mmcPause = 9
};

constexpr int64_t eighthNoteBlicks = 352800000;
} // namespace

// JUCE's ListenerList registers its stack iterator in the list for the length of the call and
// unregisters it on return; GCC 12 sees only the store of a local's address once inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
void ApplicationModel::forwardToListeners (const ObjectPath& path, const juce::Message& event)
{
    listeners.call ([&] (Listener& l) { l.modelEventReceived (path, event); });
}
#pragma GCC diagnostic pop

void ApplicationModel::handleMessage (ObjectPath path, const juce::Message& event)
{
    if (path.isGlobal && project != nullptr)
    {
        const auto top = path.getIndex (-1);
        if (top == project->getId())
            routeProjectEvent (path, event);
        else if (top == getId())
            routeOwnEvent (path, event);
        else if (top == ApplicationSettings::getInstance().getId())
            routeSettingsEvent (event);
    }
    forwardToListeners (path, event);
}

void ApplicationModel::routeProjectEvent (ObjectPath path, const juce::Message& event)
{
    extentUpdater.triggerAsyncUpdate();
    path.descend (1);
    // A note's own events reach the receivers folded into one summary per group and change.
    if (! noteEvents.gather (*project, path, event))
        projectRoute.deliver (path, event);
}

void ApplicationModel::buildProjectRoute()
{
    // The lyrics processor goes first: it marks edited lyrics pending before the render manager
    // restarts the jobs that would read them.
    projectRoute.add (
        "lyrics processor", [this] (ObjectPath path, const juce::Message& event) { lyricsProcessor.processEvent (std::move (path), event); },
        [this] { return lyricsProcessor.getEntryWork(); });
    projectRoute.add (
        "render manager",
        [this] (ObjectPath path, const juce::Message& event) {
            if (projectManager != nullptr)
                projectManager->handleModelEvent (std::move (path), event);
        },
        [] { return LRS::GroupManager::getNoteEventWork(); });
    projectRoute.add (
        "automatic pitch", [this] (ObjectPath path, const juce::Message& event) { automaticPitch->handleProjectEvent (path, event); },
        [this] {
            const auto* instantMode = automaticPitch->getInstantModeProcessor();
            return instantMode != nullptr ? (uint64_t) instantMode->getNumNotesAskedFor() : 0u;
        });
    // The track rows, the library list and the current track follow tracks and groups, not notes.
    projectRoute.add (
        "arrangement model",
        [this] (ObjectPath path, const juce::Message& event) {
            if (auto* arrangement = getArrangementViewModel())
                arrangement->handleModelEvent (path, event);
        },
        EventRoute::noNotesWalked);
    projectRoute.add (
        "library list", [this] (ObjectPath path, const juce::Message& event) { uiModel->getLibraryList().handleProjectMessage (std::move (path), event); },
        EventRoute::noNotesWalked);
    projectRoute.add (
        "current track",
        [this] (ObjectPath, const juce::Message& event) {
            if (auto* change = dynamic_cast<const Project::EventAddRemoveTrack*> (&event))
                handleAddRemoveTrack (change->index, change->displayOrder, change->isRemoval, change->track);
        },
        EventRoute::noNotesWalked);
    projectRoute.add (
        "editor model", [this] (ObjectPath path, const juce::Message& event) { routeToEditorModel (std::move (path), event); },
        [this] {
            const auto* editor = getBlickBasedEditorModel();
            return editor != nullptr ? editor->getNoteEventWork() : 0u;
        });
}

void ApplicationModel::routeToEditorModel (ObjectPath path, const juce::Message& event)
{
    // A track added or removed reaches the editor through the current track.
    if (dynamic_cast<const Project::EventAddRemoveTrack*> (&event) != nullptr || path.getNumLevels() == 0)
        return;

    auto* editor = getBlickBasedEditorModel();
    const auto kind = path.getKind (-1), index = path.getIndex (-1);
    if (editor == nullptr)
        return;
    if (kind == Project::trackKind)
    {
        // The track the editor shows: it follows `currentTrack` once a change is whole.
        if (auto* shown = editor->getCurrentTrack(); shown != nullptr && index == project->getChildIndex (shown))
        {
            path.descend (1);
            editor->handleTrackMessage (path, event);
        }
    }
    else if (kind == Project::libraryKind)
    {
        path.descend (1);
        editor->handleLibraryGroupMessage (project->getNoteGroup (index), path, event);
    }
}

void ApplicationModel::handleAddRemoveTrack (int index, int32_t displayOrder, bool removal, const void* track)
{
    if (removal)
        if (auto* arrangement = getArrangementViewModel())
            arrangement->getSelection().clearAll (false);

    if (track == currentTrack)
    {
        // The nearest singing track at or before the changed place, else the first one.
        Track* candidate = nullptr;
        for (auto* t : project->getTracksInDisplayOrder())
        {
            if (isInstrumental (t) || (removal && t == track))
                continue;
            if (candidate != nullptr && t->dispOrder > displayOrder)
                break;
            candidate = t;
        }
        currentTrack = candidate;
        showCurrentTrackWhenWhole (true);
        return;
    }
    if (removal)
        return;
    auto* added = project->getTrack (index);
    if (added == nullptr || (currentTrack != nullptr && isInstrumental (added)))
        return;
    currentTrack = added;
    showCurrentTrackWhenWhole (false);
}

// The editor builds its view of a track from the whole track: it switches once every listener
// has heard the change and the tracks added with it are complete (an import adds its groups and
// tracks as one change). A track removed meanwhile stays alive until then. The model outlives
// the change: it is never destroyed while an event is delivered.
void ApplicationModel::showCurrentTrackWhenWhole (bool previousGone)
{
    editorSwitchPreviousGone = editorSwitchPreviousGone || previousGone;
    if (editorSwitchPending)
        return;
    editorSwitchPending = true;
    CompoundChange::whenWhole ([this] {
        const auto gone = editorSwitchPreviousGone;
        editorSwitchPending = editorSwitchPreviousGone = false;
        if (auto* editor = getBlickBasedEditorModel(); editor != nullptr && editor->getCurrentTrack() != currentTrack)
            editor->setCurrentTrack (currentTrack, gone);
    });
}

void ApplicationModel::routeOwnEvent (ObjectPath path, const juce::Message& event)
{
    path.descend (1);
    if (auto* midi = dynamic_cast<const EventMidiMessageArrived*> (&event))
    {
        recordingController.handleMidiMessage (midi->message);
        recordingSynth.setOutputChannels (0, 2);
        recordingSynth.handleMidiMessage (midi->message);
        if (midi->message.isMidiMachineControlMessage())
            handleMachineControl (midi->message);
    }
    if (path.getNumLevels() == 0)
        return;

    switch (path.getKind (-1))
    {
        case uiModelKind: routeUIEvent (path, event); break;
        case playbackKind: routePlaybackEvent (event); break;
        case commandsKind:
            if (auto* fired = dynamic_cast<const ApplicationCommands::EventCommandFired*> (&event))
                handleCommandFired (fired->info.commandID, fired->info.invocationMethod);
            break;
        default: break;
    }
}

void ApplicationModel::routeSettingsEvent (const juce::Message& event)
{
    // Menus and scripts speak the interface language: scripts give their names and
    // translations for it, so they are read again.
    if (dynamic_cast<const ApplicationSettings::EventInterfaceLanguageChanged*> (&event) != nullptr)
    {
        if (mainMenuModel != nullptr)
            mainMenuModel->menuItemsChanged();
        if (scriptManager != nullptr)
            scriptManager->scanScripts();
    }
    else if (dynamic_cast<const ApplicationSettings::EventAudioMasterGainChanged*> (&event) != nullptr)
        updateMasterGain();
    else if (dynamic_cast<const ApplicationSettings::EventMetronomeSettingsChanged*> (&event) != nullptr && projectManager != nullptr)
        projectManager->getAudioSource().updateMetronomeEnabled();
}

void ApplicationModel::routeUIEvent (ObjectPath path, const juce::Message& event)
{
    path.descend (1);
    if (path.getNumLevels() == 0)
        return;
    auto* target = uiModel->getChild (path.getIndex (-1), path.getKind (-1));
    auto* editor = getBlickBasedEditorModel();
    auto* arrangement = getArrangementViewModel();
    if (target == nullptr || editor == nullptr)
        return;

    if (target == editor)
    {
        // What the editor shows renders first.
        if (auto* update = dynamic_cast<const CoordinateSystem::EventUpdate*> (&event); update != nullptr && projectManager != nullptr)
        {
            const auto [left, right] = update->state.getTimeViewRange();
            const auto start = (int64_t) left;
            projectManager->setVisibleRange (start, std::max (start, (int64_t) right), false);
        }
        if (dynamic_cast<const NoteSelectable::EventNoteSelection*> (&event) != nullptr
            || dynamic_cast<const NoteGroupReferenceSelectable::EventGroupSelection*> (&event) != nullptr
            || dynamic_cast<const TrackInnerSelectionState::EventParameterSelection*> (&event) != nullptr)
        {
            if (arrangement != nullptr)
                arrangement->getSelection().clearAll (true);
        }
        if (dynamic_cast<const BlickBasedEditorModel::EventGroupSwitched*> (&event) != nullptr)
            recordingController.setTarget (editor->getCurrentReference());
        if (dynamic_cast<const BlickBasedEditorModel::EventTrackSwitched*> (&event) != nullptr && projectManager != nullptr)
            projectManager->getAudioSource().setRecordTrack (currentTrack);
        // A selection means different things with and without direct pitch editing.
        if (auto* change = dynamic_cast<const PianoRollModel::EventChanged*> (&event); change != nullptr && change->pitchEditingModeChanged)
            editor->getSelection().clearAll (true);
    }
    else if (target == arrangement && dynamic_cast<const NoteGroupReferenceSelectable::EventGroupSelection*> (&event) != nullptr)
        editor->getSelection().clearAll (true);
}

void ApplicationModel::routePlaybackEvent (const juce::Message& event)
{
    recordingController.handlePlaybackEvent (event);
    if (auto* moved = dynamic_cast<const PlaybackModel::EventPlayheadMoved*> (&event))
        followPlayhead (*moved);
    // Without an output nothing pulls the transport: the playhead would stand still unexplained.
    if (auto* changed = dynamic_cast<const PlaybackModel::EventStatusChanged*> (&event);
        changed != nullptr && changed->status != PlaybackModel::stopped && deviceManager.getCurrentAudioDevice() == nullptr)
        postStatusBarMessage (noOutputDeviceText, true);
    if (projectManager == nullptr)
        return;
    const auto status = playbackModel.getStatus();
    if (status == PlaybackModel::stopped)
        projectManager->setPlaybackStatus (false, false, -1.0);
    else
        projectManager->setPlaybackStatus (true, status == PlaybackModel::recording, playbackModel.getPlayhead());
}

void ApplicationModel::handleMachineControl (const juce::MidiMessage& message)
{
    const auto& axis = project->getTimeAxis();
    const auto blick = axis.getBlickFromSeconds (playbackModel.getPlayhead());
    const auto measure = axis.getMeasureAt (blick);
    const auto seekToMeasure = [&] (int32_t m) { playbackModel.seek (true, true, axis.getSecondsFromBlick (axis.getBlickFromMeasure (m))); };

    switch ((int) message.getMidiMachineControlCommand())
    {
        case mmcStop:
        {
            // A stop returns the playhead as the resume mode off does, whatever the mode.
            const auto resume = playbackModel.getResumeMode();
            playbackModel.setResumeMode (false, true);
            playbackModel.pause();
            playbackModel.setResumeMode (resume, true);
            break;
        }
        case mmcPlay: playbackModel.play (false, true); break;
        case mmcFastForward: seekToMeasure (measure + 1); break;
        case mmcRewind:
        {
            const auto start = axis.getBlickFromMeasure (measure);
            seekToMeasure (blick - eighthNoteBlicks > start ? measure : measure - 1);
            break;
        }
        case mmcRecordStrobe: playbackModel.record (true); break;
        case mmcPause: playbackModel.pause(); break;
        default: break;
    }
}

void ApplicationModel::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    // Note-offs reach every window so that no key hangs; anything else only the focused one.
    // The focus is read from what the message thread published, never from the components.
    if (source != nullptr && ! message.isNoteOff (true) && focusedModel.load() != this)
        return;
    sendEvent (std::make_unique<EventMidiMessageArrived> (message), true);
}

void ApplicationModel::postStatusBarMessage (const juce::String& text, bool async)
{
    sendEvent (std::make_unique<EventStatusBarMessage> (text), async);
}

bool ApplicationModel::hasUnfinishedEdits() const
{
    auto* editor = getBlickBasedEditorModel();
    auto* arrangement = getArrangementViewModel();
    return (editor != nullptr && editor->getSelection().hasUnfinishedEdits())
           || (arrangement != nullptr && arrangement->getSelection().hasUnfinishedEdits());
}

bool ApplicationModel::canUndo() const
{
    return undoManager.canUndo() && ! hasUnfinishedEdits();
}

bool ApplicationModel::canRedo() const
{
    return undoManager.canRedo() && ! hasUnfinishedEdits();
}

bool ApplicationModel::hasUnsavedChanges() const
{
    // An open edit (a drag) has already changed the project; only its undo step is still to come.
    return unsavedImport || project == nullptr || HeldEdits::anyIn (*project) || ! savedState.holds (*project);
}

void ApplicationModel::setCurrentTrack (Track* track, bool notify)
{
    if (currentTrack != nullptr && isInstrumental (track))
        return;
    currentTrack = track;
    if (auto* editor = getBlickBasedEditorModel())
        editor->setCurrentTrack (track, notify);
}

void ApplicationModel::updateEditorExtent()
{
    // Ten quarter notes past the playhead or a hundred past the end, whichever is later, so
    // that both views can scroll to the playhead and past the last note.
    constexpr double tenQuarters = 7056000000.0, hundredQuarters = 70560000000.0, eighthOfAQuarter = 88200000.0;
    if (project == nullptr)
        return;
    const auto end = std::max ((double) lastPlayheadBlick + tenQuarters, (double) project->getDuration() + hundredQuarters);
    editorTimeEnd = (int64_t) end;

    // Small changes are left alone: every edit would otherwise make the views redraw.
    const auto extend = [end] (CoordinateSystem& view) {
        if (std::abs (view.getTimeLimits().second - end) > eighthOfAQuarter)
        {
            view.setTimeLimits (0.0, end);
            view.notifyUpdate();
        }
    };
    if (auto* editor = getBlickBasedEditorModel())
        extend (editor->getCoordinateSystem());
    if (auto* arrangement = getArrangementViewModel())
        extend (arrangement->getCoordinateSystem());
}
