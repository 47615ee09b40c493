/*
 * Ties a session to its render system, devices and settings. A rebuild runs in a fixed order: the
 * transport is detached, the project manager destroyed, the scheduler replaced, a manager built
 * for the open project, and its audio source attached last. Around this sit the device choices,
 * the master gain, paste placement, the voice menu and preview notes. Playhead events scroll the
 * views and store the position from which the editor extent is computed.
 */
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/ParameterPanelModel.h"
#include "appmodel/PreviewNote.h"
#include "model/Project.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/scheduling/ProjectAudioSource.h"
#include "render/scheduling/ProjectManager.h"
#include "render/scheduling/Scheduler.h"

void ApplicationModel::tearDownRenderSystem()
{
    // The transport lets go of the manager's audio source before the source is destroyed.
    playbackModel.stop();
    playbackModel.setSource (nullptr);
    projectManager.reset();
}

// Needs a non-null `project`, which is dereferenced here. Run tearDownRenderSystem first:
// assigning over a live manager would destroy an audio source the transport still holds. Attaching
// the new source to the transport is left to the caller.
void ApplicationModel::buildProjectManager()
{
    auto& settings = ApplicationSettings::getInstance();
    projectManager = std::make_unique<LRS::ProjectManager> (scheduler.get(), *project, settings.getSampleRateAndBlockSize());
    projectManager->setPlaybackBufferCapacity (settings.getPlaybackBufferCapacity());
    projectManager->setLyricsResults (&lyricsProcessor.getResults());
    // The callback captures `this`, so the manager must not outlive the model.
    projectManager->onRenderProblem = [this] (const juce::String& text) { postStatusBarMessage (text, false); };
    updateThrottleFactor();
}

void ApplicationModel::restartLiveRenderingSystem()
{
    tearDownRenderSystem();
    auto& settings = ApplicationSettings::getInstance();
    // The old scheduler goes only after the new one exists and after the manager that used it.
    auto newScheduler = std::make_unique<LRS::Scheduler> (settings.getLrsNumThreads());
    std::swap (scheduler, newScheduler);
    // After the swap `newScheduler` holds the old scheduler, so this destroys it before the next
    // manager is built. Without a project the method ends here, with a new scheduler but no
    // manager and no transport source.
    newScheduler.reset();
    if (project == nullptr)
        return;

    buildProjectManager();
    sendEvent (std::make_unique<EventProjectChanged> (false));
    // setCurrentTrack ignores an instrumental track while another track is current, so an
    // instrumental first track leaves the current one in place.
    setCurrentTrack (project->getTrack (0), true);
    playbackModel.setSource (&projectManager->getAudioSource());
}

void ApplicationModel::updateThrottleFactor()
{
    // Without a manager the call can be skipped: buildProjectManager calls this again and reads
    // the mode then.
    if (projectManager != nullptr)
        projectManager->setThrottleFactor (ApplicationSettings::getThrottleFactor (ApplicationSettings::getInstance().getLrsThrottleMode()));
}

void ApplicationModel::setChannelLayout (const int32_t& code)
{
    if (code == channelLayout)
        return;
    channelLayout = code;
    sendEvent (std::make_unique<EventSessionConfigurationChanged>());
}

// Picks the available size nearest to the request; 0 stands for the size now in use. With sizes
// 64, 128, 256 and 512, a request for 200 gives 256 (56 away, against 72 for 128). The strict
// comparison keeps the earlier size on a tie, so 192 gives 128.
void ApplicationModel::setAudioBufferSize (int requested)
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    auto setup = deviceManager.getAudioDeviceSetup();
    const auto sizes = device->getAvailableBufferSizes();
    const auto target = requested != 0 ? requested : setup.bufferSize;
    int candidate = sizes.isEmpty() ? 0 : sizes.getFirst();
    for (const auto size : sizes)
        if (std::abs (size - target) < std::abs (candidate - target))
            candidate = size;
    if (candidate != setup.bufferSize)
    {
        setup.bufferSize = candidate;
        deviceManager.setAudioDeviceSetup (setup, true);
    }
}

// An empty identifier means no device. The old callback is removed before the new one is added, so
// choosing the same device again leaves a single registration. The previous device loses its
// callback but is not disabled.
void ApplicationModel::setMidiInputDevice (const juce::String& identifier)
{
    if (midiInputIdentifier.isNotEmpty())
        deviceManager.removeMidiInputDeviceCallback (midiInputIdentifier, this);
    if (identifier.isNotEmpty())
    {
        deviceManager.setMidiInputDeviceEnabled (identifier, true);
        deviceManager.addMidiInputDeviceCallback (identifier, this);
    }
    midiInputIdentifier = identifier;
}

void ApplicationModel::updateMasterGain()
{
    const auto decibels = ApplicationSettings::getInstance().getMasterGainDecibels();
    // Amplitude gain from decibels: 0 dB gives 1.0, -20 dB gives 0.1. The value is also kept as a
    // member because playPreviewNote passes it to the synthesis.
    masterGain = std::pow (10.0, decibels / 20.0);
    player.setGain ((float) masterGain);
}

namespace
{
// The parameter panel that holds the keyboard focus (or contains what holds it), if any.
const ParameterPanelModel* focusedParameterPanelModel()
{
    // A holder without a panel model does not end the search; the walk goes on to its parents.
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* holder = dynamic_cast<const ParameterPanelModel::Holder*> (c))
            if (auto* panel = holder->getParameterPanelModel())
                return panel;
    return nullptr;
}

// Brings the playhead into a view whose visible range it left. While playing the view pages
// (the playhead becomes its left edge); while stopped it scrolls just far enough.
void revealPlayheadIn (CoordinateState& view, int64_t playhead, bool stopped)
{
    const auto [left, right] = view.getTimeViewRange();
    const auto p = (double) playhead;
    // The right edge counts as outside. For a view from 0 to 1000 and a playhead at 1200, playing
    // sets the left edge to 1200, while stopped sets the right edge to 1200.
    if (p >= left && p < right)
        return;
    if (! stopped || p < left)
        view.setTimeLeft (p);
    else
        view.setTimeRight (p);
}
} // namespace

// `onOptions` may run after this method has returned, once the preference dialog is answered.
// `view` is therefore taken by value, and what `onOptions` captures has to stay valid until then.
void ApplicationModel::getPasteOptions (CoordinateState view, std::function<void (Clipboard::PasteOptions)> onOptions)
{
    const auto behaviour = ApplicationSettings::getInstance().getEditorPasteBehavior();
    if (behaviour == ApplicationSettings::notChosen)
    {
        // Asked again after the answer, so the stored choice is what decides.
        dialogs->pastePreferenceDialog ([this, view, onOptions] { getPasteOptions (view, onOptions); });
        return;
    }

    Clipboard::PasteOptions options;
    if (auto* panel = focusedParameterPanelModel())
    {
        options.hasTargetParameter = true;
        options.targetParameter = panel->getEditType();
    }
    if (behaviour == ApplicationSettings::pasteAtPlayheadPosition)
    {
        options.mode = Clipboard::PasteOptions::earliestAtTime;
        // Without a project the paste time starts from 0; either way it is then snapped by the
        // view.
        const auto playhead = project != nullptr ? project->getTimeAxis().getBlickFromSeconds (playbackModel.getPlayhead()) : 0;
        options.time = view.snap (playhead);
    }
    else
    {
        options.mode = Clipboard::PasteOptions::keepRelativeToVisibleRange;
        options.time = (int64_t) view.getTimeViewRange().first;
    }
    onOptions (options);
}

void ApplicationModel::followPlayhead (const PlaybackModel::EventPlayheadMoved& event)
{
    if (project == nullptr)
        return;
    // The position comes from the playback model, not from the event, and is converted from
    // seconds to blicks because the views work in blicks.
    const auto playhead = project->getTimeAxis().getBlickFromSeconds (playbackModel.getPlayhead());
    const auto stopped = playbackModel.getStatus() == PlaybackModel::stopped;
    // A seek while stopped always shows where the playhead went; while playing the views page
    // along only when the user asked them to follow.
    if (stopped || ApplicationSettings::getInstance().getPlayheadFollowStatus())
    {
        if (auto* editor = getBlickBasedEditorModel())
            revealPlayheadIn (editor->getCoordinateSystem(), playhead, stopped);
        if (auto* arrangement = getArrangementViewModel())
            revealPlayheadIn (arrangement->getCoordinateSystem(), playhead, stopped);
    }
    if (event.moved)
    {
        // Stored before the update is triggered, since updateEditorExtent reads it to keep room
        // past the playhead.
        lastPlayheadBlick = playhead;
        extentUpdater.triggerAsyncUpdate();
    }
}

// A null reference gives an empty menu. The item callbacks keep the raw pointer, so the reference
// must still exist when an item is chosen. A main reference gets no inherit item, and for others
// that item is ticked while the database name is empty.
juce::PopupMenu ApplicationModel::getSetVoiceMenu (NoteGroupReference* reference) const
{
    juce::PopupMenu menu;
    if (reference == nullptr)
        return menu;
    if (! reference->isMain)
    {
        menu.addItem (juce::translate ("(inherit track defaults)"), true, reference->database.name.isEmpty(), [reference] {
            reference->newUndoRecord();
            reference->setDatabase (DBInfo(), true); // empty, version "-2": the track's voice
        });
    }
    DatabaseManager::getInstance()->addVoiceItems (menu, reference->database.name, [reference] (auto voice) { assignVoice (*reference, *voice); });
    return menu;
}

void ApplicationModel::playPreviewNote (double frequencyHz, double durationSeconds)
{
    auto* editor = getBlickBasedEditorModel();
    auto* reference = editor != nullptr ? editor->getCurrentReference() : nullptr;
    // Scales the preview by the pitch ratio of the current reference's voice; with no editor or
    // reference the frequency stays as given.
    const auto ratio = reference != nullptr ? reference->getEffectiveVoice().getPitchRatio() : 1.0;
    const auto sampleRate = deviceManager.getAudioDeviceSetup().sampleRate;
    auto buffer = std::make_unique<juce::AudioBuffer<float>> (PreviewNote::synthesize (sampleRate, frequencyHz * ratio, durationSeconds, masterGain));
    // Ownership passes to the player, which deletes the buffer when it has finished.
    soundPlayer.play (buffer.release(), true, false);
}
