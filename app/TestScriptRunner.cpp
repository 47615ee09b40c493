#include "app/TestScriptRunner.h"

#include "app/MainComponent.h"
#include "app/StudioDialogs.h"
#include "appmodel/ApplicationCommands.h"
#include "appmodel/MainMenuModel.h"
#include "appmodel/SilentAudioDevice.h"
#include "formats/ProjectFormat.h"
#include "model/Note.h"
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/Project.h"
#include "model/Track.h"
#include "render/scheduling/ProjectBouncer.h"
#include "scripting/manager/ScriptManager.h"
#include "services/backup/ProjectBackupWorker.h"
#include "render/scheduling/ProjectManager.h"
#include "ui/arrangement/ArrangementGroup.h"
#include "ui/arrangement/ArrangementView.h"
#include "ui/arrangement/TimeAxisMarkComponents.h"
#include "ui/arrangement/TrackControl.h"
#include "ui/trackeditor/BlickBasedEditor.h"
#include "ui/trackeditor/PianoRollComponent.h"

namespace
{
template <typename ComponentType>
ComponentType* findShowing (juce::Component& root)
{
    if (auto* found = dynamic_cast<ComponentType*> (&root); found != nullptr && root.isShowing())
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findShowing<ComponentType> (*child))
            return found;
    return nullptr;
}

template <typename ComponentType>
int countShowing (juce::Component& root)
{
    int count = dynamic_cast<ComponentType*> (&root) != nullptr && root.isShowing() ? 1 : 0;
    for (auto* child : root.getChildren())
        count += countShowing<ComponentType> (*child);
    return count;
}

juce::Button* findButton (juce::Component& root, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::Button*> (&root); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : root.getChildren())
        if (auto* found = findButton (*child, text))
            return found;
    return nullptr;
}

// What a failed step names: the component's class and, where it has one, its name.
std::string describe (const juce::Component* component)
{
    if (component == nullptr)
        return "none";
    const auto name = component->getName();
    return typeid (*component).name() + (name.isEmpty() ? std::string() : " \"" + name.toStdString() + "\"");
}

const Note* firstNote (const Project* project)
{
    if (project == nullptr || project->getNumTracks() == 0)
        return nullptr;
    const auto* reference = project->getTrack (0)->getGroupReference (0);
    const auto* group = reference != nullptr ? reference->getTarget() : nullptr;
    return group != nullptr && group->getNumNotes() > 0 ? group->getNote (0) : nullptr;
}
} // namespace

std::unique_ptr<TestScriptRunner> TestScriptRunner::fromEnvironment (juce::Component& window, ApplicationModel& model)
{
    const auto path = juce::SystemStats::getEnvironmentVariable (environmentVariable, {});
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return nullptr;
    const juce::File script (path);
    juce::StringArray lines;
    lines.addLines (ProjectFormat::readTextFile (script));
    lines.removeEmptyStrings();
    return std::make_unique<TestScriptRunner> (lines, script.withFileExtension (script.getFileExtension() + ".report"), window, model);
}

// The typeface the interface's default font resolves to.
juce::String TestScriptRunner::defaultTypefaceName()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font())->getName();
}

TestScriptRunner::TestScriptRunner (juce::StringArray scriptLines, juce::File report, juce::Component& mainWindow, ApplicationModel& applicationModel)
    : lines (std::move (scriptLines)), reportFile (std::move (report)), window (&mainWindow), model (applicationModel),
      typefaceAtStart (defaultTypefaceName())
{
    reportFile.deleteFile();
    model.addListener (this);
    // Boxes come where the steps expect them: the scripts the steps run are never asked about
    // for running long on a busy machine, unless a step says when.
    runClockAtStart = SuspendableScriptEngine::setRunClock ([] { return juce::uint32 { 0 }; });
    // The delay a step may change, read by putting it straight back; it returns with the runner,
    // as the clock does.
    busyQuestionDelayAtStart = SuspendableScriptEngine::setBusyQuestionDelay (0);
    SuspendableScriptEngine::setBusyQuestionDelay (busyQuestionDelayAtStart);
    // The scripts scanned at start-up may be loaded before the first tick: a clock the steps
    // begin with is set at once.
    while (! lines.isEmpty() && lines[0].trim().startsWith ("busy-question-at "))
    {
        runStep ("busy-question-at", lines[0].fromFirstOccurrenceOf (" ", false, false).trim());
        this->report ("done: " + lines[0].trim());
        lines.remove (0);
    }
    startTimer (20);
}

// The listener leaves the model by itself, also when the model went first.
TestScriptRunner::~TestScriptRunner()
{
    SuspendableScriptEngine::setRunClock (std::move (runClockAtStart));
    SuspendableScriptEngine::setBusyQuestionDelay (busyQuestionDelayAtStart);
}

void TestScriptRunner::modelEventReceived (const ObjectPath&, const juce::Message& event)
{
    if (auto* status = dynamic_cast<const ApplicationModel::EventStatusBarMessage*> (&event))
    {
        // The start-up measurement watches the log for this line.
        juce::Logger::writeToLog ("STATUS: " + status->text);
        launched = launched || status->text.endsWith ("has launched.");
    }
}

void TestScriptRunner::report (const juce::String& line) { reportFile.appendText (line + "\n"); }

void TestScriptRunner::fail (const juce::String& line, const juce::String& why)
{
    report ("failed: " + line + " (" + why + ")");
    // Whatever the session holds is dropped: the run ends here.
    lines = { "quit", "answer Discard" };
    stepStarted = false;
    answerGiven = false;
    scriptStarted = nullptr;
}

bool TestScriptRunner::invoke (int commandId)
{
    return model.getCommandManager()->invokeDirectly (commandId, false);
}

bool TestScriptRunner::startUpBoxesAreDone() const
{
    auto* dialogs = dynamic_cast<StudioDialogs*> (&model.getDialogs());
    return dialogs != nullptr && dialogs->getBoxTurns().haveTurnsEnded();
}

void TestScriptRunner::takeStep()
{
    if (lines.isEmpty() || window == nullptr)
    {
        stopTimer();
        return;
    }
    const auto line = lines[0].trim();
    const auto step = line.upToFirstOccurrenceOf (" ", false, false);
    const auto argument = line.fromFirstOccurrenceOf (" ", false, false).trim();
    if (! stepStarted)
    {
        stepStarted = true;
        stepStartMs = juce::Time::getMillisecondCounterHiRes();
    }
    bool done = false;
    try
    {
        done = runStep (step, argument);
    }
    catch (const std::exception& e)
    {
        fail (line, e.what());
        return;
    }
    if (! done && juce::Time::getMillisecondCounterHiRes() - stepStartMs > stepTimeoutMs)
    {
        fail (line, "timed out");
        return;
    }
    if (done)
    {
        report ("done: " + line);
        lines.remove (0);
        answerGiven = false;
        stepStarted = false;
        scriptStarted = nullptr;
    }
}

bool TestScriptRunner::runStep (const juce::String& step, const juce::String& argument)
{
    auto* project = model.getProject();
    if (step == "await-launch")
        return launched;
    if (step == "await-project")
    {
        // The questions before it (a missing audio device, the tracks of a MIDI file) come in
        // an order that depends on the machine, each asked for once the one before is answered:
        // a moment with none up comes between two of them. A box left to come would take the
        // keys and the hand-offs of the steps after this one.
        if (auto* dialog = juce::Component::getCurrentlyModalComponent(); dialog != nullptr && argument.isNotEmpty())
            if (auto* button = findButton (*dialog, argument))
                button->triggerClick();
        return firstNote (project) != nullptr && startUpBoxesAreDone();
    }
    if (step == "screenshot")
    {
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        juce::File file (argument);
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return true;
    }
    if (step == "report-typeface")
    {
        report ("typeface at start " + typefaceAtStart);
        report ("typeface now " + defaultTypefaceName());
        return true;
    }
    if (step == "report-views")
    {
        report (juce::String ("arrangement ") + (findShowing<ArrangementView> (*window) != nullptr ? "shown" : "missing"));
        report (juce::String ("track editor ") + (findShowing<PianoRollComponent> (*window) != nullptr ? "shown" : "missing"));
        return true;
    }
    if (step == "report-arrangement")
    {
        report ("track headers " + juce::String (countShowing<TrackControl> (*window)));
        report ("group blocks " + juce::String (countShowing<ArrangementGroup> (*window)));
        report ("tempo marks " + juce::String (countShowing<TempoMarkComponent> (*window)));
        return true;
    }
    if (step == "silent-output")
    {
        auto& devices = model.getAudioDeviceManager();
        const auto error = SilentAudioDeviceType::openIn (devices);
        report ("output " + (error.isEmpty() ? devices.getCurrentAudioDevice()->getName() : error));
        return true;
    }
    if (step == "play")
    {
        invoke (ApplicationCommands::transportPlay);
        return true;
    }
    if (step == "stop")
    {
        report ("playhead " + juce::String (model.getPlaybackModel().getPlayhead(), 3));
        invoke (ApplicationCommands::transportStop);
        return true;
    }
    if (step == "await-playhead")
        return model.getPlaybackModel().getPlayhead() > argument.getDoubleValue();
    if (step == "edit-note" || step == "select-all")
    {
        // As after a click into the track editor: its commands go to it.
        auto* mainComponent = findShowing<MainComponent> (*window);
        if (mainComponent == nullptr || mainComponent->getTrackEditor() == nullptr)
            throw std::runtime_error ("no track editor");
        mainComponent->getTrackEditor()->grabKeyboardFocus();
        invoke (ApplicationCommands::editSelectAll);
        if (step == "edit-note")
            invoke (ApplicationCommands::modifyOctaveUp);
        return true;
    }
    if (step == "bounce")
    {
        auto* manager = model.getProjectManager();
        if (manager == nullptr || project == nullptr)
            throw std::runtime_error ("no project to bounce");
        auto& bouncer = manager->getBouncer();
        if (! bounceStarted)
        {
            bounceStarted = true;
            juce::File (argument).createDirectory();
            project->getRenderConfig().setDestinationFolder (juce::File (argument));
            if (! bouncer.start())
                throw std::runtime_error (bouncer.getLastError().toStdString());
            return false;
        }
        if (bouncer.isRunning())
            return false;
        bounceStarted = false;
        report ("bounce " + (bouncer.getLastError().isEmpty() ? bouncer.getOutputFile (-1, false).getFileName() : bouncer.getLastError()));
        return true;
    }
    if (step == "save")
    {
        model.saveProjectAs (argument);
        return true;
    }
    if (step == "report-project")
    {
        const auto* note = firstNote (project);
        report ("tracks " + juce::String (project != nullptr ? project->getNumTracks() : 0));
        report ("first note " + (note != nullptr ? juce::String (note->pitch) : juce::String ("none")));
        return true;
    }
    if (step == "answer")
    {
        // Done once the dialog has gone, so that a next answer meets the next dialog.
        if (answerGiven)
            return answered == nullptr || ! answered->isCurrentlyModal();
        auto* dialog = juce::Component::getCurrentlyModalComponent();
        auto* button = dialog != nullptr ? findButton (*dialog, argument) : nullptr;
        if (button == nullptr)
            return false;
        answered = dialog;
        answerGiven = true;
        button->triggerClick();
        return false;
    }
    if (step == "await-question")
    {
        // Done once a dialog offers the first button; questions before it get one of the others.
        const auto buttons = juce::StringArray::fromTokens (argument, "|", {});
        auto* dialog = juce::Component::getCurrentlyModalComponent();
        for (int i = 0; dialog != nullptr && i < buttons.size(); ++i)
            if (auto* button = findButton (*dialog, buttons[i]))
            {
                if (i == 0)
                    return true;
                button->triggerClick();
                break;
            }
        return false;
    }
    if (step == "rescan-scripts")
    {
        invoke (ApplicationCommands::scriptsRescan);
        const auto menu = model.getMainMenuModel()->getMenuForIndex (7, "Scripts");
        for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
            if (items.getItem().commandManager != nullptr && items.getItem().itemID >= ScriptManager::firstCommandId)
                report ("script " + items.getItem().text);
        return true;
    }
    if (step == "run-script" && scriptStarted != nullptr)
        return *scriptStarted;
    if (step == "run-script" || step == "map-key")
    {
        auto& scripts = model.getScriptManager();
        const auto name = step == "run-script" ? argument : argument.upToFirstOccurrenceOf ("=", false, false);
        for (int id = ScriptManager::firstCommandId; id < ScriptManager::firstCommandId + scripts.getNumItems(); ++id)
            if (scripts.getItem (id)->name == name)
            {
                if (step == "map-key")
                {
                    model.getCommandManager()->getKeyMappings()->addKeyPress (id, juce::KeyPress::createFromDescription (argument.fromFirstOccurrenceOf ("=", false, false)));
                    return true;
                }
                // As after a menu's click, in a message of its own: the step is done once the
                // script has started, and has run to its end unless it brought up a box in the
                // meantime, which the next steps answer. The model lives as long as its window.
                scriptStarted = std::make_shared<bool> (false);
                juce::MessageManager::callAsync ([started = scriptStarted, window = window, model = &model, id] {
                    *started = true;
                    juce::ApplicationCommandTarget::InvocationInfo info (id);
                    info.invocationMethod = juce::ApplicationCommandTarget::InvocationInfo::fromMenu;
                    if (window != nullptr)
                        model->getCommandManager()->invoke (info, false);
                });
                return false;
            }
        throw std::runtime_error ("no such script");
    }
    if (step == "busy-question-at")
    {
        SuspendableScriptEngine::setBusyQuestionDelay (argument.getIntValue());
        SuspendableScriptEngine::setRunClock ([this] { return runClockSteps++; });
        return true;
    }
    if (step == "press-key")
    {
        auto* peer = window->getPeer();
        if (peer == nullptr || ! peer->handleKeyPress (juce::KeyPress::createFromDescription (argument)))
            throw std::runtime_error ("no component took the key; focused: " + describe (juce::Component::getCurrentlyFocusedComponent())
                                      + ", modal: " + describe (juce::Component::getCurrentlyModalComponent()));
        return true;
    }
    if (step == "undo")
    {
        invoke (ApplicationCommands::editUndo);
        return true;
    }
    if (step == "add-audio")
    {
        model.importInstrumentalAsNewTrack (argument);
        return true;
    }
    if (step == "backup-now")
    {
        // The minute's tick, taken at once and awaited.
        auto* worker = ProjectBackupWorker::getInstanceWithoutCreating();
        if (worker == nullptr)
            throw std::runtime_error ("no backup worker");
        worker->copyNextProject();
        if (! worker->waitUntilWritten (stepTimeoutMs))
            throw std::runtime_error ("the backup was not written");
        report ("backup " + worker->getBackupFile (&model).getFileName());
        return true;
    }
    if (step == "report-audio")
    {
        for (int t = 0; project != nullptr && t < project->getNumTracks(); ++t)
            if (const auto& main = project->getTrack (t)->mainRef; main.isInstrumental)
                report ("audio " + main.getAudioFile().getFullPathName() + (main.getAudioFile().existsAsFile() ? "" : " (missing)"));
        report ("project file " + (project != nullptr ? project->filePath : juce::String()));
        return true;
    }
    if (step == "report-title")
    {
        // The title follows a save or an edit through posted messages, which a busy machine
        // may not have delivered yet: what is reported is the title once they have arrived.
        auto* frame = dynamic_cast<juce::ResizableWindow*> (window.getComponent());
        auto* main = frame != nullptr ? dynamic_cast<MainComponent*> (frame->getContentComponent()) : nullptr;
        if (main != nullptr && window->getName() != main->getWindowTitle())
            return false;
        report ("title " + window->getName());
        return true;
    }
    if (step == "report-lyric")
    {
        const auto* note = firstNote (project);
        report ("first lyric " + (note != nullptr ? note->lyrics : juce::String ("none")));
        return true;
    }
    if (step == "quit")
    {
        // Answered by the steps after it when the quit asks about unsaved changes.
        juce::MessageManager::callAsync ([] {
            if (auto* application = juce::JUCEApplicationBase::getInstance())
                application->systemRequestedQuit();
        });
        return true;
    }
    throw std::runtime_error ("unknown step");
}
