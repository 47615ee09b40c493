#include "appmodel/ApplicationModel.h"

#include "appmodel/ApplicationCommands.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationScriptingHost.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/AutomaticPitchSession.h"
#include "appmodel/FileErrorMessages.h"
#include "appmodel/MainMenuModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/SoundServerMessages.h"
#include "formats/SafeXml.h"
#include "formats/VoicePresetStore.h"
#include "model/Project.h"
#include "scripting/manager/ScriptManager.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"
#include "services/analytics/SessionAnalytics.h"
#include "services/backup/ProjectBackupWorker.h"

std::atomic<ApplicationModel*> ApplicationModel::focusedModel { nullptr };

namespace
{
// The registry and the scope: message thread only.
struct ModelRegistry
{
    std::map<int, ApplicationModel*> models;
    ApplicationModel* current = nullptr;
    int currentId = -1;
    int scopeDepth = 0;
};

ModelRegistry& registry()
{
    static ModelRegistry r;
    return r;
}
} // namespace

ApplicationModel::ApplicationModel (bool shouldOpenDevices)
    : TopLevelMessageListener (2), uiModel (std::make_unique<UIModel> (this, getId()))
{
    auto& settings = ApplicationSettings::getInstance();
    playbackModel.setParent (this);
    lyricsProcessor.setParent (this);

    scriptingHost = std::make_unique<ApplicationScriptingHost> (*this);
    scriptManager = std::make_unique<ScriptManager> (*scriptingHost); // the commands' next target
    commandManager = std::make_unique<juce::ApplicationCommandManager>();
    commands = std::make_unique<ApplicationCommands> (*this);
    commandManager->registerAllCommandsForTarget (commands.get());
    commandManager->setFirstCommandTarget (commands.get());
    mainMenuModel = std::make_unique<MainMenuModel> (this, commandManager.get());

    if (const auto xml = SafeXml::parse (settings.getKeyboardSection().getProperty ("keyMapping").toString()))
        commandManager->getKeyMappings()->restoreFromXml (*xml);

    playbackModel.setResumeMode (settings.getPlaybackResumeMode(), false);
    playbackModel.setChannelLayoutSource ([this] { return channelLayout; });
    loadOrnamentationNetwork();

    if (shouldOpenDevices)
        openDevices();
    updateMasterGain();
    wireAudio();

    scheduler = std::make_unique<LRS::Scheduler> (settings.getLrsNumThreads());
    automaticPitch = std::make_unique<AutomaticPitchSession> (ApplicationPaths::getPitchModelFile(), lyricsProcessor.getResults());

    recordingController.overwriteMode = [] { return ApplicationSettings::getInstance().getRecordingOverwriteMode(); };
    recordingController.defaultLyrics = [] { return ApplicationSettings::getInstance().getDefaultLyrics(); };
    recordingController.onBoundCrossed = [this] (const juce::String& crossed) {
        dialogs->showWarning ("Record", "A key played was not recorded. " + crossed);
    };
    recordingController.onRecordingFinished = [this] (const juce::Array<Note*>& notes) {
        auto* editor = getBlickBasedEditorModel();
        if (editor == nullptr || notes.isEmpty())
            return;
        for (auto* note : notes)
            editor->getSelection().selectNote (note);
        quantizeRecordedNotes (ApplicationSettings::getInstance().getRecordingQuantizationMode());
    };
    extentUpdater.function = [this] { updateEditorExtent(); };
    replacedProjectsRelease.function = [this] { replacedProjects.clear(); };
    buildProjectRoute();
    ProjectBackupWorker::getInstance (ApplicationPaths::getRecoveryFolder())
        .registerModel (this, [this] { return project.get(); },
                        [this] (const juce::File& backup, const juce::String& reason) {
                            dialogs->showWarning ("Recovery Backup", FileErrorMessages::backupFailed (backup, reason));
                        });
}

ApplicationModel::Listener::~Listener()
{
    for (auto* model : models)
        model->listeners.remove (this);
}

void ApplicationModel::addListener (Listener* listener)
{
    listeners.add (listener);
    listener->models.addIfNotAlreadyThere (this);
}

void ApplicationModel::removeListener (Listener* listener)
{
    listeners.remove (listener);
    listener->models.removeFirstMatchingValue (this);
}

ApplicationModel::~ApplicationModel()
{
    if (auto* backups = ProjectBackupWorker::getInstanceWithoutCreating())
        backups->unregisterModel (this);
    // A model closed after the analytics were shut down must not bring them back: a new instance
    // would read the consent of that moment and report a start-up that never happened.
    if (auto* analytics = SessionAnalytics::getInstanceWithoutCreating(); analytics != nullptr && project != nullptr)
        analytics->logSaveProject (*project, true);
    for (auto* listener : listeners.getListeners())
        listener->models.removeFirstMatchingValue (this);
    if (focusedModel.load() == this)
        focusedModel.store (nullptr);

    scriptManager->clearItems(); // the scripts' key mappings go to the settings below
    playbackModel.stop();
    unwireAudio();
    if (auto& presets = VoicePresetStore::getInstance(); presets.isModified())
        presets.save();
    storeSessionSettings();
    ApplicationSettings::getInstance().saveToFile();

    // The render system reads the project and runs on the scheduler: it goes first, the
    // scheduler after it, the project last; instant mode stops its job before all of them.
    automaticPitch.reset();
    tearDownRenderSystem();
    scheduler.reset();
    lyricsProcessor.setProject (nullptr);
    if (project != nullptr)
        project->setUndoManager (nullptr);
    replacedProjects.clear();
    project.reset();
    commandManager->setFirstCommandTarget (nullptr);
}

void ApplicationModel::openDevices()
{
    auto& settings = ApplicationSettings::getInstance();
    juce::String error = "uninitialized";
    SoundServerMessages::takeLibraryMessages();
    if (const auto state = SafeXml::parse (settings.getAudioSection().getProperty ("deviceSetup").toString()))
        error = deviceManager.initialise (0, 2, state.get(), true);
    if (error.isNotEmpty() || deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.initialiseWithDefaultDevices (0, 2);
    if (const auto notice = SoundServerMessages::takeMissingServerNotice(); notice.isNotEmpty())
        juce::Logger::writeToLog (notice);
    setAudioBufferSize (0);
    SessionAnalytics::getInstance().logAudioInfo (deviceManager.getCurrentAudioDevice());

    const auto inputs = juce::MidiInput::getAvailableDevices();
    const auto saved = settings.getAudioSection().getProperty ("midiDevice").toString();
    juce::String chosen;
    for (const auto& input : inputs)
        if (saved.isNotEmpty() && input.identifier == saved)
            chosen = input.identifier;
    if (chosen.isEmpty() && ! inputs.isEmpty())
        chosen = inputs.getFirst().identifier;
    if (chosen.isNotEmpty())
        setMidiInputDevice (chosen);
    devicesOpened = true;
}

void ApplicationModel::wireAudio()
{
    mixer.addInputSource (&playbackModel.getTransport(), false);
    mixer.addInputSource (&recordingSynth, false);
    player.setSource (&mixer);
    deviceManager.addAudioCallback (&player);
    deviceManager.addAudioCallback (&soundPlayer);
}

void ApplicationModel::unwireAudio()
{
    deviceManager.removeAudioCallback (&player);
    deviceManager.removeAudioCallback (&soundPlayer);
    player.setSource (nullptr);
    mixer.removeAllInputs();
    playbackModel.setSource (nullptr);
    if (midiInputIdentifier.isNotEmpty())
        deviceManager.removeMidiInputDeviceCallback (midiInputIdentifier, this);
    if (devicesOpened)
        deviceManager.closeAudioDevice();
}

void ApplicationModel::storeSessionSettings()
{
    auto& settings = ApplicationSettings::getInstance();
    if (const auto keys = commandManager->getKeyMappings()->createXml (true))
        settings.getKeyboardSection().setProperty ("keyMapping", keys->toString(), nullptr);
    settings.setPlaybackResumeMode (playbackModel.getResumeMode());
    if (devicesOpened)
        if (const auto state = deviceManager.createStateXml())
            settings.getAudioSection().setProperty ("deviceSetup", state->toString(), nullptr);
    if (midiInputIdentifier.isNotEmpty())
        settings.getAudioSection().setProperty ("midiDevice", midiInputIdentifier, nullptr);
    if (uiModel->isLayoutInitialised())
    {
        auto layout = settings.getUILayoutSection();
        layout.removeChild (layout.getChildWithName ("UIModel"), nullptr);
        layout.appendChild (uiModel->saveState(), nullptr);
    }
}

//==============================================================================
ApplicationModel* ApplicationModel::getOrCreate (int id)
{
    auto& r = registry();
    if (auto found = r.models.find (id); found != r.models.end() && found->second != nullptr)
        return found->second;
    auto* model = new ApplicationModel();
    model->sessionId = id;
    r.models[id] = model;
    return model;
}

ApplicationModel* ApplicationModel::getCurrent()
{
    auto& r = registry();
    if (r.current != nullptr)
        return r.current;
    return r.currentId < 0 ? nullptr : getOrCreate (r.currentId);
}

ApplicationModel* ApplicationModel::find (int id)
{
    auto& r = registry();
    const auto found = r.models.find (id);
    return found != r.models.end() ? found->second : nullptr;
}

bool ApplicationModel::hasCurrent()
{
    const auto& r = registry();
    return r.current != nullptr || r.currentId >= 0;
}

void ApplicationModel::destroyCurrent()
{
    auto& r = registry();
    auto* model = r.current;
    if (model == nullptr && r.currentId >= 0)
        model = find (r.currentId);
    if (model == nullptr)
        return;
    r.models.erase (model->sessionId);
    // Nothing may reach the destroyed model, nor build a new one under its id, afterwards.
    r.current = nullptr;
    r.currentId = -1;
    delete model;
}

ApplicationModel::ScopedCurrent::ScopedCurrent (ApplicationModel* model)
{
    auto& r = registry();
    ++r.scopeDepth;
    r.current = model;
    r.currentId = model != nullptr ? model->sessionId : -1;
}

ApplicationModel::ScopedCurrent::ScopedCurrent (int id)
{
    auto& r = registry();
    r.currentId = id;
    if (r.current == nullptr)
        r.current = find (id);
    ++r.scopeDepth;
}

ApplicationModel::ScopedCurrent::~ScopedCurrent()
{
    auto& r = registry();
    if (--r.scopeDepth <= 0)
    {
        r.scopeDepth = 0;
        r.currentId = -1;
        r.current = nullptr;
    }
}

//==============================================================================
int32_t ApplicationModel::getChildIndex (const NestedObject* child) const
{
    return getChildKind (child) >= 0 ? 0 : -1;
}

int32_t ApplicationModel::getChildKind (const NestedObject* child) const
{
    if (child == nullptr)
        return -1;
    if (child == commands.get())
        return commandsKind;
    if (child == uiModel.get())
        return uiModelKind;
    if (child == &lyricsProcessor)
        return lyricsKind;
    if (child == &playbackModel)
        return playbackKind;
    if (child == &clipboard)
        return clipboardKind;
    return -1;
}

NestedObject* ApplicationModel::getChild (int32_t, int32_t kind) const
{
    switch (kind)
    {
        case commandsKind: return commands.get();
        case uiModelKind: return uiModel.get();
        case lyricsKind: return const_cast<LyricsProcessor*> (&lyricsProcessor);
        case playbackKind: return const_cast<PlaybackModel*> (&playbackModel);
        case clipboardKind: return const_cast<Clipboard*> (&clipboard);
        default: return nullptr;
    }
}

BlickBasedEditorModel* ApplicationModel::getBlickBasedEditorModel() const
{
    return uiModel->getEditorModel();
}

ArrangementViewModel* ApplicationModel::getArrangementViewModel() const
{
    return uiModel->getArrangementViewModel();
}

juce::StringArray ApplicationModel::getForeignScoreExtensions()
{
    return { ".mid", ".midi", ".ust", ".vsqx", ".vpr", ".ccs" };
}

void ApplicationModel::initialiseLayout()
{
    auto& settings = ApplicationSettings::getInstance();
    uiModel->createViewModels();
    auto* editor = uiModel->getEditorModel();
    // The editor opens on middle C at 60 pixels per quarter note, snapping to eighths.
    auto& view = editor->getCoordinateSystem();
    view.setValueCenter (60.0);
    view.setTimeScale (60.0 / 705600000.0);
    view.setSnapping (8);
    editor->setContentLength (450 - editor->getTitleBarHeight(), true);

    const auto saved = settings.getUILayoutSection().getChildWithName ("UIModel");
    if (saved.isValid())
        uiModel->restoreState (saved.createCopy());
    else
    {
        // One parameter panel, collapsed under the piano roll.
        auto panel = std::make_unique<ParameterPanelModel>();
        panel->setContentLength (100, true);
        panel->setCollapsed (true, true);
        editor->addItem (std::move (panel));
        uiModel->setLayoutInitialised();
    }

    postStatusBarMessage (juce::String ("Quillora Studio _ has launched.").replace ("_", versionText), true);
    if (const auto problem = settings.takeLoadProblem(); problem.isNotEmpty())
        postStatusBarMessage (problem, true);
}
