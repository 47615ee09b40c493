/*
 * Builds the studio's top-level window around one application model and carries it from start-up
 * to the end of the session. The constructor ties the model's dialogs, commands, menu and settings
 * to the window, and the destructor unties them in an order that matters. Projects and voice
 * packages from the command line, a drop or a hand-off go through attemptToImportFile() and
 * launchPackageInstaller(). Closing is a chain of callbacks: scripts are stopped, unsaved changes
 * are asked about, scripts are stopped again, and endSession() deletes the window and then the
 * model.
 */
#include "app/MainWindow.h"

#include "app/FileSuffixes.h"
#include "app/MainComponent.h"
#include "app/StudioAutoPitchTuningDialog.h"
#include "app/StudioDialogs.h"
#include "appmodel/AutomaticPitchSession.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/FileErrorMessages.h"
#include "appmodel/MainMenuModel.h"
#include "appmodel/StartupTaskListFactory.h"
#include "scripting/manager/ScriptManager.h"
#include "formats/Utf8Text.h"
#include "render/output/SharedAudioObjects.h"
#include "ui/packages/VoiceInstallerPanel.h"
#include "ui/packages/VoiceUpdatePanel.h"

#include <juce_opengl/juce_opengl.h>

#include <limits>

namespace
{
const juce::Identifier useOpenGLKey { "useOpenGL" };
const juce::Identifier windowStateKey { "windowState" };
const juce::Identifier windowMaximisedKey { "windowMaximised" };

// The first registered format that accepts the file wins; null means that no known audio format
// does.
juce::AudioFormat* findAudioFormatFor (const juce::File& file)
{
    auto& formats = SharedAudioObjects::getInstance()->getFormatManager();
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        if (formats.getKnownFormat (i)->canHandleFile (file))
            return formats.getKnownFormat (i);
    return nullptr;
}
} // namespace

QLStudioApplication::MainWindow::MainWindow (const juce::String& title, ApplicationModel* applicationModel)
    : juce::DocumentWindow (title,
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons, false),
      model (applicationModel)
{
    model->setDialogs (std::make_unique<StudioDialogs> (this));
    model->getAutomaticPitch().setDialog (std::make_unique<StudioAutoPitchTuningDialog>());
    // The callback captures this, so the destructor replaces it with an empty one. It looks the
    // content up when called and does nothing if the window has none.
    model->setVoiceUninstaller ([this] (const juce::String& voiceName, const juce::String& versionText) {
        if (auto* content = getContentComponent())
            packageLauncher.uninstall (*content, voiceName, versionText);
    });
    // The window owns the content from here on, and clearContentComponent() in the destructor
    // deletes it.
    setContentOwned (new MainComponent (model), true);
    addKeyListener (model->getCommandManager()->getKeyMappings());

    auto& settings = ApplicationSettings::getInstance();
    settings.addListener (this);
    // The listener hears only later changes, so the stored value is applied once by hand; without
    // one, OpenGL stays off.
    setOpenGL (settings.getGeneralSection().getProperty (useOpenGLKey, false));

    setUsingNativeTitleBar (true);
    setMenuBar (model->getMainMenuModel());
    setResizeLimits (640, 480, 8192, 8192);
    setResizable (true, true);
    // On the desktop only now: the framework maps a window each time it makes it anew for a
    // style (the native title bar, resizing), visible or not, where it happens to be.
    addToDesktop();
    restoreWindowSize();
}

QLStudioApplication::MainWindow::~MainWindow()
{
    auto& settings = ApplicationSettings::getInstance();
    // Removed first, so that storing the placement below does not call back into a window being
    // taken down.
    settings.removeListener (this);
    settings.getUILayoutSection().setProperty (windowStateKey, placement.getStateToSave (*this), nullptr);
    settings.getUILayoutSection().setProperty (windowMaximisedKey, placement.isMaximisedToSave (*this), nullptr);
    // A callback may hold the shared list a moment longer than this window does; with its
    // remaining tasks dropped, it has none left to start.
    if (startupTasks != nullptr)
        startupTasks->dropRemainingTasks();
    startupTasks.reset();
    removeKeyListener (model->getCommandManager()->getKeyMappings());
    // The context has to be detached while the window it is attached to still exists.
    setOpenGL (false);
    model->setVoiceUninstaller ({});
    // The panels were launched on the content component, so they are closed while it is still
    // there.
    packageLauncher.closePanels();
    // The content goes before the menu bar: taking the bar away first would give the content
    // its height, and the layout the model saves would be fitted to a window it never had.
    clearContentComponent();
    setMenuBar (nullptr);
}

void QLStudioApplication::MainWindow::restoreWindowSize()
{
    // Placed before it is shown, where it was left: placed after, it would be seen moving there.
    const auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    placement.show (*this, layout.getProperty (windowStateKey).toString(), layout.getProperty (windowMaximisedKey, false),
                    { defaultWidth, defaultHeight });
}

// Takes the placement from the caller's text, but the maximised flag from the settings, where it
// is kept under a key of its own.
void QLStudioApplication::MainWindow::restoreWindowState (const juce::String& state)
{
    placement.restore (*this, state, ApplicationSettings::getInstance().getUILayoutSection().getProperty (windowMaximisedKey, false));
}

void QLStudioApplication::MainWindow::moved()
{
    // Moves and resizes are both reported to placement, which the destructor asks for the state to
    // save.
    juce::DocumentWindow::moved();
    placement.movedOrResized (*this);
}

void QLStudioApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    placement.movedOrResized (*this);
}

// Calling this again with the same value changes nothing, so the constructor, the settings
// listener and the destructor can each call it without asking for the present state.
void QLStudioApplication::MainWindow::setOpenGL (bool on)
{
    if (on && openGLContext == nullptr)
    {
        openGLContext = std::make_unique<juce::OpenGLContext>();
        openGLContext->attachTo (*this);
    }
    else if (! on && openGLContext != nullptr)
    {
        openGLContext->detach();
        openGLContext.reset();
    }
}

void QLStudioApplication::MainWindow::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener hears changes from the settings' other sections too, so the section's type is
    // checked along with the property.
    if (tree.hasType ("General") && property == useOpenGLKey)
        setOpenGL (tree.getProperty (useOpenGLKey, false));
}

//==============================================================================
void QLStudioApplication::MainWindow::startup (const juce::StringArray& fileArguments)
{
    auto services = model != nullptr ? StartupTaskListFactory::servicesOf (*model) : StartupTaskListFactory::Services();
    // Returns false, and does not call done, when the component is not this window's content.
    // After true, done runs when the popup reports back, whatever the answer, as the answer itself
    // is ignored.
    services.showTelemetryPopup = [this] (juce::Component* component, std::function<void()> done) {
        if (component == nullptr || component != getContentComponent())
            return false;
        // The earlier popup is destroyed before the new one is built over the same component, so
        // the two never exist together.
        telemetryPopup.reset();
        telemetryPopup = std::make_unique<TelemetryPopup> (*component, [done] (bool) { done(); });
        return true;
    };
    startupTasks = StartupTaskListFactory::create (model, getContentComponent(), services);
    // The boxes of the start-up (the file's, the tasks', those of the scripts scanned) appear one
    // after another, until the last task has run and they have been answered.
    if (auto* dialogs = dynamic_cast<StudioDialogs*> (&model->getDialogs()))
    {
        dialogs->getBoxTurns().startTakingTurns();
        // The smallest priority places this behind the other tasks. The dialogs are looked up
        // again when it runs, so an object replaced since then is not touched.
        startupTasks->addTask (std::numeric_limits<int32_t>::min(), [session = model] {
            if (auto* shown = dynamic_cast<StudioDialogs*> (&session->getDialogs()))
                shown->getBoxTurns().finishTurns();
        });
    }
    // Each voice package is installed in turn, as if dropped; the first other file is opened.
    for (const auto& package : fileArguments)
        if (FileSuffixes::isVoicePackage (package))
            startupTasks->addTask (packageTaskPriority, [this, package, tasks = std::weak_ptr<StartupTaskList> (startupTasks)] {
                // The next task starts when the installer reports back, whether it succeeded or
                // not, so packages are installed one at a time. The pointer is weak because the
                // list holds this task: a strong one would form a cycle and keep the list alive.
                // getChildFile() resolves a relative argument against the working directory and
                // takes an absolute one as it is.
                launchPackageInstaller (juce::File::getCurrentWorkingDirectory().getChildFile (package), [tasks] (bool) {
                    if (auto list = tasks.lock())
                        list->runNextTask();
                });
            });
    juce::String first;
    for (const auto& argument : fileArguments)
        if (first.isEmpty() && ! FileSuffixes::isVoicePackage (argument))
            first = argument;
    // The question about new tracks is not asked at start-up: the file is opened as the project.
    if (FileSuffixes::endsWithAny (first, ApplicationModel::getImportFileExtensions()))
        attemptToImportFile (juce::File::getCurrentWorkingDirectory().getChildFile (first), false);
    else if (first.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (first);
        const auto missing = FileErrorMessages::whyNotAFile ("Cannot open", file);
        // If whyNotAFile() finds nothing to object to, the type of the file is given as the reason
        // instead.
        showRefusal ("Open File", missing.isNotEmpty() ? missing : FileErrorMessages::notAProject (file));
    }
    // The scripts' rescan joins the tasks once the studio has scripts.
    startupTasks->runNextTask();
    if (auto* component = dynamic_cast<MainComponent*> (getContentComponent()))
        component->checkUpdateAsync();
}

// Opens the file as the project, or first lets the user choose between that and adding its tracks
// to the current one. The callbacks hold the model and a copy of the path but not the window,
// since the answers may come after this call has returned.
void QLStudioApplication::MainWindow::attemptToImportFile (const juce::File& file, bool offerTracksQuestion)
{
    const auto path = file.getFullPathName();
    auto* session = model;
    auto openAsProject = [session, path] { session->importProject (path); };
    auto openUnlessDiscardRefused = [session, openAsProject] {
        if (session->hasUnsavedChanges())
            session->getDialogs().askDiscardUnsavedChanges ("Import...", openAsProject);
        else
            openAsProject();
    };
    if (! offerTracksQuestion)
    {
        openUnlessDiscardRefused();
        return;
    }
    model->getDialogs().askYesNoCancel ("Import", "Create new tracks for the imported project?", "Create New Tracks", "Reopen as New Project",
                                        "Cancel", [session, path, openUnlessDiscardRefused] (int answer) {
                                            // Adding tracks keeps the current project, so unsaved
                                            // changes are not asked about; opening the file in its
                                            // place goes through that question. Any other answer
                                            // leaves everything as it is.
                                            if (answer == 1)
                                                session->importProjectAsTracks (path);
                                            else if (answer == 2)
                                                openUnlessDiscardRefused();
                                        });
}

// The result says only whether the installer was launched, not whether the package was installed.
// That comes through onFinished, which after a refusal is called with false before this returns,
// so a caller that waits for it, as the start-up tasks do, goes on in that case too.
bool QLStudioApplication::MainWindow::launchPackageInstaller (const juce::File& file, std::function<void (bool)> onFinished,
                                                              bool showSuccessMessage)
{
    // Calling an empty std::function throws, so a missing callback is replaced by one that does
    // nothing.
    if (! onFinished)
        onFinished = [] (bool) {};
    auto* content = getContentComponent();
    const ApplicationModel::ScopedCurrent scope (model);
    InstallerTaskPanel::LaunchOptions options;
    // Copied and not moved, because the refusal branch below still calls it.
    options.onComplete = onFinished;
    options.showSuccessMessage = showSuccessMessage;
    const auto refusal = content != nullptr ? packageLauncher.launch (*content, file, options) : juce::translate ("_ cannot be installed while the window closes.").replace ("_", file.getFileName());
    if (refusal.isEmpty())
        return true;
    showRefusal ("Install Package", refusal);
    onFinished (false);
    return false;
}

// Only the title is translated here; the reason is shown as it stands and has to arrive
// translated.
void QLStudioApplication::MainWindow::showRefusal (const juce::String& title, const juce::String& reason)
{
    model->getDialogs().showWarning (juce::translate (title), reason);
}

bool QLStudioApplication::MainWindow::carryOutHandOff (const juce::String& command, const juce::File& file)
{
    // Only raised: the native window here cannot switch always-on-top, and the framework would
    // re-create it for that, un-maximized and moved.
    toFront (true);
    // The window has been raised even in this case, so the user sees the dialog in the way. False
    // tells the caller that the command was not carried out.
    if (isCurrentlyBlockedByAnotherModalComponent())
        return false;
    // Any command other than this one is treated as an import. The result is true even if the
    // installer refuses the file, as the user has then been given the reason.
    if (command == "installVDB")
        launchPackageInstaller (file);
    else
        attemptToImportFile (file, true);
    return true;
}

//==============================================================================
// Every drop is taken, so that one the studio cannot use is answered with the reason rather than
// ignored without a word.
bool QLStudioApplication::MainWindow::isInterestedInFileDrag (const juce::StringArray& files)
{
    return ! files.isEmpty();
}

// An empty result means the drop can be used. The count is checked first because the later tests
// read files[0], and the name's encoding before the name is used in a test or a message.
juce::String QLStudioApplication::MainWindow::whyDropIsRefused (const juce::StringArray& files)
{
    if (files.size() != 1)
        return juce::translate ("Drop one file at a time.");
    if (! Utf8Text::isWellFormed (files[0]))
        return juce::translate ("The dropped file's name is not valid text.");
    const auto& path = files[0];
    // filesDropped() tells these same types apart, so a new type has to be added in both places.
    if (FileSuffixes::endsWithAny (path, ApplicationModel::getImportFileExtensions()) || FileSuffixes::isVoicePackage (path) || findAudioFormatFor (juce::File (path)) != nullptr)
        return {};
    return juce::translate ("_ is not a project, score, voice package or audio file.").replace ("_", juce::File (path).getFileName());
}

void QLStudioApplication::MainWindow::filesDropped (const juce::StringArray& files, int, int)
{
    if (const auto refusal = whyDropIsRefused (files); refusal.isNotEmpty())
    {
        showRefusal ("Open File", refusal);
        return;
    }
    const juce::File file (files[0]);
    // whyDropIsRefused() has left exactly one file of a known type, so one that is neither a
    // package nor a project is audio and becomes an instrumental track.
    if (FileSuffixes::isVoicePackage (files[0]))
        launchPackageInstaller (file);
    else if (FileSuffixes::endsWithAny (files[0], ApplicationModel::getImportFileExtensions()))
        attemptToImportFile (file, true);
    else
        model->importInstrumentalAsNewTrack (file.getFullPathName());
}

//==============================================================================
void QLStudioApplication::MainWindow::closeButtonPressed()
{
    // Scripts are stopped a second time after the question, since one may have started while it
    // was open. Each step may run later than the one before, so each checks through the safe
    // pointer that the window still exists.
    juce::Component::SafePointer<MainWindow> window (this);
    afterScriptsHaveStopped ([window] {
        if (window == nullptr)
            return;
        auto close = [window] {
            if (window != nullptr)
                window->afterScriptsHaveStopped ([window] {
                    if (window != nullptr)
                        window->closeWindow();
                });
        };
        window->askBeforeEndingSession (close, false);
    });
}

// Runs onDiscard at once if nothing is unsaved, otherwise when the user agrees to discard. Only
// one question is open at a time: a further request shows no second box and is dropped, unless it
// ends the studio and the waiting one does not.
void QLStudioApplication::MainWindow::askBeforeEndingSession (std::function<void()> onDiscard, bool endsTheStudio)
{
    if (discardQuestion != nullptr)
    {
        // This writes into the object the open box also holds, so its answer now runs the new
        // action. If the close button asked first and a request to end the studio follows,
        // agreeing to discard carries out the latter.
        if (endsTheStudio && ! discardQuestion->endsTheStudio)
            *discardQuestion = { std::move (onDiscard), true };
        return;
    }
    if (! model->hasUnsavedChanges())
    {
        // onDiscard may delete this window, so nothing after it may touch a member.
        onDiscard();
        return;
    }
    auto question = std::make_shared<DiscardQuestion> (DiscardQuestion { std::move (onDiscard), endsTheStudio });
    discardQuestion = question;
    // Clears the slot only if it still holds this very question. Both answers run it, so after a
    // refusal the next attempt to close asks again.
    const auto answered = [window = juce::Component::SafePointer<MainWindow> (this), question] {
        if (window != nullptr && window->discardQuestion == question)
            window->discardQuestion.reset();
    };
    model->getDialogs().askDiscardUnsavedChanges (
        "Quit",
        [answered, question] {
            // The slot is cleared first, because onDiscard may destroy the window; the captured
            // question keeps the action itself alive during the call.
            answered();
            question->onDiscard();
        },
        answered);
}

// Runs then immediately if no script code is running. Otherwise it asks the code to stop and calls
// itself again from the dialogs' callback, as often as it takes until none is running. If the
// window has gone by then, the action is dropped.
void QLStudioApplication::MainWindow::afterScriptsHaveStopped (std::function<void()> then)
{
    auto& scripts = model->getScriptManager();
    if (! scripts.isRunningScriptCode())
    {
        // The action may delete the window, as closeWindow() does, so the function returns without
        // using a member again.
        then();
        return;
    }
    scripts.stopScriptCode();
    // Looked at again once the questions have ended and the code has returned.
    model->getDialogs().getScriptDialogs().withdrawBusyQuestions ([window = juce::Component::SafePointer<MainWindow> (this), then = std::move (then)] {
        if (window != nullptr)
            window->afterScriptsHaveStopped (then);
    });
}

void QLStudioApplication::MainWindow::closeWindow()
{
    // endSession() deletes this window, so the callback is moved into a local first; after that
    // call only locals may be used.
    auto whenClosed = std::move (onClosed);
    endSession (this);
    if (whenClosed)
        whenClosed();
}

// Accepts null and then does nothing. The caller must not use the window afterwards, as it is
// deleted here.
void QLStudioApplication::MainWindow::endSession (MainWindow* window)
{
    if (window == nullptr)
        return;
    // destroyCurrent() names no model, so the window's own is made the current one for this scope.
    // It has to be read from the window before the delete.
    const ApplicationModel::ScopedCurrent scope (window->getApplicationModel());
    // The window stores its state into the settings, which the model's end then writes.
    delete window;
    ApplicationModel::destroyCurrent();
}
