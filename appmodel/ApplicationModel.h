// The session object of one main window. It owns the undo history, the open project with its
// render manager, the render scheduler, the transport (playback model), the recording
// controller and the preview synthesizer with the audio device set-up they play through, the
// clipboard, the lyrics processor, the command table and the window's layout model. It hears
// every model event first (listener priority 2), forwards it to the session's components,
// executes the commands and opens, saves, imports and exports projects. Models live in a registry keyed by a session id;
// a scoped current model lets code without a window reference reach the right one.
// Message thread only, except handleIncomingMidiMessage (the MIDI thread).
#pragma once

#include "appmodel/ApplicationDialogs.h"
#include "appmodel/DesktopOpener.h"
#include "appmodel/SavedProjectState.h"
#include "editing/APGInstancePool.h"
#include "editing/viewmodels/FunctionalAsyncUpdater.h"
#include "lyrics/LyricsProcessor.h"
#include "model/Clipboard.h"
#include "model/EventRoute.h"
#include "model/JoiningThreadPool.h"
#include "model/NoteEventGatherer.h"
#include "model/TopLevelMessageListener.h"
#include "model/TopLevelObject.h"
#include "render/output/RecordingSynthesizerSource.h"
#include "render/runtimes/InstalledVoiceLanguages.h"
#include "render/scheduling/PlaybackModel.h"
#include "render/scheduling/RecordingController.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

class ApplicationCommands;
class ApplicationScriptingHost;
class ScriptManager;
class AutomaticPitchSession;
class TrackInnerSelectionState;
class ArrangementViewModel;
class AutoOrnamentationProcessor;
class BlickBasedEditorModel;
class CoordinateState;
class MainMenuModel;
class Project;
class ProjectFormat;
class Track;

namespace LRS
{
class ProjectManager;
class Scheduler;
} // namespace LRS

class ApplicationModel : public TopLevelObject, public TopLevelMessageListener, public juce::MidiInputCallback
{
public:
    // Receivers of the model events the application model forwards (views of the window). A
    // listener leaves every model it listens to when it is destroyed, so a view that is gone
    // never receives an event, whether or not it removed itself.
    struct Listener
    {
        Listener() = default;
        Listener (const Listener&) = delete;
        Listener& operator= (const Listener&) = delete;
        virtual ~Listener();
        virtual void modelEventReceived (const ObjectPath& path, const juce::Message& event) = 0;

    private:
        friend class ApplicationModel;
        juce::Array<ApplicationModel*> models;
    };

    // The layout model of the window (appmodel/ApplicationUIModel.h).
    class UIModel;

    struct EventProjectChanged : juce::Message
    {
        explicit EventProjectChanged (bool isNew = false) : newProject (isNew) {}
        bool newProject;
    };
    struct EventSessionConfigurationChanged : juce::Message
    {
    };
    // kind 0 is a plain message; 1 the project-saved message, whose age the status bar shows.
    struct EventStatusBarMessage : juce::Message
    {
        explicit EventStatusBarMessage (juce::String t, int32_t k = 0, int64_t stamp = juce::Time::currentTimeMillis())
            : text (std::move (t)), kind (k), timeStamp (stamp) {}
        juce::String text;
        int32_t kind;
        int64_t timeStamp;
    };
    struct EventTakeSwitched : juce::Message
    {
        explicit EventTakeSwitched (int32_t id) : takeId (id) {}
        int32_t takeId;
    };
    struct EventMidiMessageArrived : juce::Message
    {
        explicit EventMidiMessageArrived (const juce::MidiMessage& m) : message (m) {}
        juce::MidiMessage message;
    };
    struct EventProjectSaved : juce::Message
    {
    };

    // Child kinds below the model.
    enum ChildKind
    {
        commandsKind = 0,
        uiModelKind = 1,
        lyricsKind = 2,
        playbackKind = 3,
        clipboardKind = 4
    };

    static constexpr int maxUndoUnits = 30000;
    static constexpr int minUndoTransactions = 30;
    static constexpr int32_t defaultChannelLayout = 0x20000011;
    static constexpr const char* versionText = "1.9.0";

    // With openDevices false no audio or MIDI device is opened (tests and tools).
    explicit ApplicationModel (bool openDevices = true);
    ~ApplicationModel() override;

    // Registry and scope.
    static ApplicationModel* getOrCreate (int id);
    static ApplicationModel* getCurrent();
    static ApplicationModel* find (int id);
    static bool hasCurrent();
    // Destroys the current model; nothing refers to it afterwards.
    static void destroyCurrent();
    class ScopedCurrent
    {
    public:
        explicit ScopedCurrent (ApplicationModel* model);
        explicit ScopedCurrent (int id);
        ~ScopedCurrent();
        JUCE_DECLARE_NON_COPYABLE (ScopedCurrent)
    };
    int getSessionId() const noexcept { return sessionId; }

    // The model of the window that holds the keyboard focus. The shell tells it on the message
    // thread; the MIDI thread only reads it.
    static void setFocusedModel (ApplicationModel* model) noexcept { focusedModel.store (model); }
    static ApplicationModel* getFocusedModel() noexcept { return focusedModel.load(); }

    // NestedObject: the command table, UI model, lyrics processor, playback model and clipboard.
    int32_t getChildIndex (const NestedObject* child) const override;
    int32_t getChildKind (const NestedObject* child) const override;
    NestedObject* getChild (int32_t index, int32_t kind) const override;

    // Accessors.
    juce::ApplicationCommandManager* getCommandManager() const noexcept { return commandManager.get(); }
    ApplicationCommands* getApplicationCommands() const noexcept { return commands.get(); }
    MainMenuModel* getMainMenuModel() const noexcept { return mainMenuModel.get(); }
    ScriptManager& getScriptManager() const noexcept { return *scriptManager; }
    juce::AudioDeviceManager& getAudioDeviceManager() noexcept { return deviceManager; }
    juce::SoundPlayer& getSoundPlayer() noexcept { return soundPlayer; }
    juce::AudioSourcePlayer& getAudioSourcePlayer() noexcept { return player; }
    PlaybackModel& getPlaybackModel() noexcept { return playbackModel; }
    RecordingController& getRecordingController() noexcept { return recordingController; }
    RecordingSynthesizerSource& getRecordingSynthesizer() noexcept { return recordingSynth; }
    Clipboard& getClipboard() noexcept { return clipboard; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }
    UIModel& getUIModel() noexcept { return *uiModel; }
    BlickBasedEditorModel* getBlickBasedEditorModel() const;
    ArrangementViewModel* getArrangementViewModel() const;
    bool hasPitchModel() const noexcept;
    // Whether "ornamentation.hnni" loaded at construction.
    bool hasOrnamentationModel() const noexcept { return ornamentationModel != nullptr; }
    AutomaticPitchSession& getAutomaticPitch() noexcept { return *automaticPitch; }
    double getInstantModeProgress() const;
    // The instant-mode jobs queued or running; 0 without a processor. Any thread.
    int getNumInstantModeJobs() const;
    const int32_t& getChannelLayout() const noexcept { return channelLayout; }
    // The lyrics processor's results, read by the render manager and the automatic pitch.
    const LyricsProcessor::ResultTable& getLyricsResults() const noexcept { return lyricsProcessor.getResults(); }
    const LyricsProcessor& getLyricsProcessor() const noexcept { return lyricsProcessor; }
    LRS::ProjectManager* getProjectManager() const noexcept { return projectManager.get(); }
    // Everything the model hands a project event to, in the order it hands it.
    const EventRoute& getProjectRoute() const noexcept { return projectRoute; }
    // The group changed in a change that is not whole yet: its listeners have not heard of it.
    bool hasUnheardNoteChanges (const NoteGroup& group) const { return noteEvents.isGathering (group); }
    LRS::Scheduler* getScheduler() const noexcept { return scheduler.get(); }
    Project* getProject() const noexcept { return project.get(); }
    Track* getCurrentTrack() const noexcept { return currentTrack; }
    double getMasterGain() const noexcept { return masterGain; }
    int64_t getLastPlayheadBlick() const noexcept { return lastPlayheadBlick; }
    // The end of the editors' time range, updated after project changes and playhead moves.
    int64_t getEditorTimeEnd() const noexcept { return editorTimeEnd; }
    static juce::StringArray getForeignScoreExtensions();

    // The dialogs the model opens; the shell or a test replaces the plain ones.
    void setDialogs (std::unique_ptr<ApplicationDialogs> newDialogs) { dialogs = std::move (newDialogs); }
    ApplicationDialogs& getDialogs() noexcept { return *dialogs; }
    // Shows a folder or web address in the desktop's own program; when that fails, a box says so
    // and names it.
    void openOnDesktop (const juce::String& target);

    // Removes an installed voice, one version or every version ("-1"), after asking the user;
    // the window that can show the uninstall panel sets it. Views offer the command only then.
    using VoiceUninstaller = std::function<void (const juce::String& voiceName, const juce::String& versionText)>;
    void setVoiceUninstaller (VoiceUninstaller uninstaller) { voiceUninstaller = std::move (uninstaller); }
    bool canUninstallVoices() const noexcept { return voiceUninstaller != nullptr; }
    void uninstallVoice (const juce::String& voiceName, const juce::String& versionText)
    {
        if (voiceUninstaller)
            voiceUninstaller (voiceName, versionText);
    }

    // Window layout: the editor's and the arrangement's models exist after createViewModels;
    // initialiseLayout restores the saved layout (or builds the default) and announces the launch.
    void initialiseLayout();

    // Event routing and status.
    void handleMessage (ObjectPath path, const juce::Message& event) override;
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    void postStatusBarMessage (const juce::String& text, bool async);
    static inline const juce::String noOutputDeviceText { "No audio output device is open: playback cannot be heard. Choose one in the audio settings." };
    // Starting the transport with no device that plays would show it running while nothing pulls
    // it: the user is told instead, and it stays stopped.
    bool outputDevicePlays();
    static inline const juce::String noPlayingDeviceText { "No audio output device plays, so the transport stays stopped. Choose a "
                                                           "device under Audio in the Settings panel." };
    // Neither is possible while an edit of a selection (a drag) is still open.
    bool canUndo() const;
    bool canRedo() const;
    bool hasUnfinishedEdits() const;
    // Whether the project differs from its file: the history is elsewhere than where it was at
    // the last save or open (an undo back there is unchanged again), an edit is still held open
    // (a save made meanwhile is matched with the step the edit closes on), or the project never
    // was its own file (an import, a recovery).
    bool hasUnsavedChanges() const;
    void setCurrentTrack (Track* track, bool notify);
    // Sounds a note of the piano-roll keyboard, transposed as the edited voice is.
    void playPreviewNote (double frequencyHz, double durationSeconds);
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Live rendering and session configuration.
    void restartLiveRenderingSystem();
    void updateThrottleFactor();
    void setChannelLayout (const int32_t& code);
    void setAudioBufferSize (int requested);
    void setMidiInputDevice (const juce::String& identifier);
    const juce::String& getMidiInputIdentifier() const noexcept { return midiInputIdentifier; }

    // Auto Pitch Tuning over the selection with a borrowed generator (the options dialog, a rerun
    // with a new seed, or a direct run), as one undo step.
    void launchAutoPitchTuning (std::shared_ptr<APGInstancePool::RAII> handle, TrackInnerSelectionState& selection, bool rerunWithNewSeed);
    // The three Auto Pitch Tuning commands: the voice's own network (0x3A01), the studio's
    // (0x3A02), or the last of the two again with a new seed (0x3A03).
    void launchAutoPitchCommand (int commandId);

    // Commands: executes a fired command of the table.
    void handleCommandFired (int commandId, juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod method);

    // Project files.
    void setProject (std::unique_ptr<Project> newProject, bool newProjectFlag);
    void newProject();
    void openProject (juce::String path);
    // A backup an earlier run left: opened as an unsaved project (saving asks where), so that this
    // run backs it up again and quitting asks to save it; audio files not found are named.
    void openRecoveredProject (const juce::File& backup);
    void openChosenFile (const juce::String& path);
    void importProject (const juce::String& path);
    void importProjectAsTracks (const juce::String& path);
    void importInstrumentalAsNewTrack (const juce::String& path);
    // False when nothing was written (the reason is shown).
    bool saveProject();
    void saveProjectAs (const juce::String& path);
    bool exportMidi (const juce::String& path);
    bool exportCurrentGroupAsUST (const juce::String& path);
    static juce::StringArray getImportFileExtensions();
    static juce::String getImportFilePatterns();
    static juce::String getForeignImportFilePatterns();
    // The path with a known extension replaced, else with the extension appended.
    static juce::File replaceKnownFileExtension (const juce::String& path, const juce::String& extension);

    // Paste placement, voice menu, playhead following and master gain.
    // Where a paste from the view with the given geometry goes, and into which curve when the
    // keyboard focus is in a parameter panel. onOptions runs at once, or after the user chose
    // the paste behaviour when none is stored yet (never when the question is dismissed).
    void getPasteOptions (CoordinateState view, std::function<void (Clipboard::PasteOptions)> onOptions);
    juce::PopupMenu getSetVoiceMenu (NoteGroupReference* reference) const;
    void followPlayhead (const PlaybackModel::EventPlayheadMoved& event);
    void updateMasterGain();

private:
    using ProjectContinuation = std::function<void (std::unique_ptr<Project>)>;

    void openDevices();
    void wireAudio();
    void unwireAudio();
    void storeSessionSettings();
    void tearDownRenderSystem();
    void buildProjectManager();
    void routeProjectEvent (ObjectPath path, const juce::Message& event);
    void buildProjectRoute();
    void routeToEditorModel (ObjectPath path, const juce::Message& event);
    void routeOwnEvent (ObjectPath path, const juce::Message& event);
    void routeSettingsEvent (const juce::Message& event);
    void routeUIEvent (ObjectPath path, const juce::Message& event);
    void routePlaybackEvent (const juce::Message& event);
    void handleMachineControl (const juce::MidiMessage& message);
    void handleAddRemoveTrack (int index, int32_t displayOrder, bool removal, const void* track);
    void showCurrentTrackWhenWhole (bool previousGone);
    void updateEditorExtent();
    void forwardToListeners (const ObjectPath& path, const juce::Message& event);

    // Tracks of a MIDI file are named apart from `trackNamesInUse`, the tracks they will join.
    void asyncProjectImporter (const juce::String& path, ProjectContinuation continuation, const juce::StringArray& trackNamesInUse = {});
    void asyncProcessImportedMidi (std::unique_ptr<Project> imported, ProjectContinuation continuation);
    // Offers to move references to the installed version of their voice, then hands the project on.
    void launchVersionSwitchDialog (std::unique_ptr<Project> incoming, ProjectContinuation continuation);
    void mergeImportedProject (std::unique_ptr<Project> imported);
    // A load by the format leaves the values it parsed to a worker thread to free.
    void freeParsedDocumentsAside (ProjectFormat& format);
    void chooseAndSaveAs();
    // The Undo and Redo commands: a step that fails (its target gone) leaves the project part
    // way, and the framework clears the history; no place in it then holds what the file holds.
    void stepThroughHistory (bool back);
    void askToReplaceWithRecovered();

    // The editing tools: the Modify and Auto-Process commands, the recorded notes' quantization
    // and the seams of the editors' selections (status bar, settings, naming of merged groups).
    bool handleEditCommand (int id, juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod method);
    void transposeSelection (int semitones);
    void quantizeRecordedNotes (int mode);
    void loadOrnamentationNetwork();
    void connectEditingTools();
    void applyEditorSettings();

    static std::atomic<ApplicationModel*> focusedModel;

    std::unique_ptr<UIModel> uiModel;
    juce::UndoManager undoManager { maxUndoUnits, minUndoTransactions };
    PlaybackModel playbackModel;
    Clipboard clipboard { this };
    int32_t sessionId = -1;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<ApplicationCommands> commands;
    std::unique_ptr<MainMenuModel> mainMenuModel;
    std::unique_ptr<ApplicationScriptingHost> scriptingHost;
    std::unique_ptr<ScriptManager> scriptManager;
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
    juce::SoundPlayer soundPlayer;
    FunctionalAsyncUpdater extentUpdater;
    int32_t channelLayout = defaultChannelLayout;
    juce::String midiInputIdentifier;
    RecordingController recordingController { playbackModel };
    RecordingSynthesizerSource recordingSynth;
    juce::MixerAudioSource mixer;
    // The processor asks the catalogue from its job thread: the catalogue outlives it.
    InstalledVoiceLanguages lyricsVoices;
    LyricsProcessor lyricsProcessor { DictionaryManager::getInstance(), &lyricsVoices };
    std::unique_ptr<Project> project;
    // Projects another replaced, freed by a message of their own after the new one is set:
    // freeing a large one took as long as setting the next, in the same step of the message
    // thread.
    std::vector<std::unique_ptr<Project>> replacedProjects;
    FunctionalAsyncUpdater replacedProjectsRelease;
    // Frees the values files were parsed into, which nothing else holds.
    JoiningThreadPool parsedDocumentRelease { 1 };
    std::unique_ptr<LRS::Scheduler> scheduler;
    std::unique_ptr<LRS::ProjectManager> projectManager;
    std::unique_ptr<AutomaticPitchSession> automaticPitch;
    EventRoute projectRoute;
    // The project's note events reach the route as one summary per group and change.
    NoteEventGatherer noteEvents;
    Track* currentTrack = nullptr;
    int32_t lastAutoPitchCommand = 0x3A01;
    // The editor follows `currentTrack` once the change that moved it is whole.
    bool editorSwitchPending = false, editorSwitchPreviousGone = false;
    // What the project's file holds, as far as the undo history tells.
    SavedProjectState savedState { undoManager };
    // A project that came from another program's file has never been saved as itself, even
    // before its first edit: closing it must not lose it silently.
    bool unsavedImport = false;
    // A recovered project names the file it was backed up from, which still holds the last save:
    // the first Save asks before it replaces that file.
    bool recoveredOverSavedFile = false;
    int64_t lastPlayheadBlick = 0;
    int64_t editorTimeEnd = 0;
    double masterGain = 0.708;
    std::unique_ptr<ApplicationDialogs> dialogs = std::make_unique<ApplicationDialogs>();
    // Before anything its failures reach is gone; it tells nothing once destroyed.
    DesktopOpener desktopOpener;
    VoiceUninstaller voiceUninstaller;
    juce::ListenerList<Listener> listeners;
    bool devicesOpened = false;
    std::shared_ptr<AutoOrnamentationProcessor> ornamentationModel;
    // Hands changes of the "Editor" settings to the selections; set once the editors exist.
    std::unique_ptr<juce::ValueTree::Listener> editorSettingsFollower;
};
