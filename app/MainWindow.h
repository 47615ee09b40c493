// The document window of one session: title, menu bar and shortcuts of its application model,
// the main component as content, optional OpenGL rendering, its remembered size, dropped files
// and, for the first window of the process, the file of the command line and the start-up tasks.
// Message thread only.
#pragma once

#include "app/QLStudioApplication.h"
#include "app/SavedWindowPlacement.h"
#include "app/TelemetryPopup.h"
#include "appmodel/StartupTaskList.h"

#include "ui/packages/PackageLauncher.h"

class ApplicationModel;

namespace juce
{
class OpenGLContext;
}

class QLStudioApplication::MainWindow : public juce::DocumentWindow,
                                        public juce::FileDragAndDropTarget,
                                        public juce::ValueTree::Listener
{
public:
    static constexpr int defaultWidth = 1280;
    static constexpr int defaultHeight = 720;
    static constexpr int packageTaskPriority = 15;

    // The model must outlive the window; the window installs the studio's dialogs into it.
    MainWindow (const juce::String& title, ApplicationModel* model);
    ~MainWindow() override;

    // Installs every voice package among the file arguments, opens the first other one when it
    // is a score of any kind the studio imports (says why not otherwise), and runs the start-up
    // tasks.
    void startup (const juce::StringArray& fileArguments);
    // Opens a score as the project (after the discard question when there is anything to undo),
    // or, with the tracks question, offers to add its tracks to the open project.
    void attemptToImportFile (const juce::File& file, bool offerTracksQuestion);
    // Opens the installer wizard for a voice package or the update panel for an update package,
    // which call onFinished when they close; true when one did. A file that is neither, or a
    // package that cannot be installed, opens nothing but a box saying why, calls onFinished with
    // false at once, so that whoever waits on it (the start-up tasks) goes on, and answers false. An update panel
    // shows its success message only when asked to (the update manager asks for a voice's last file).
    bool launchPackageInstaller (const juce::File& file, std::function<void (bool)> onFinished = [] (bool) {},
                                 bool showSuccessMessage = true);
    // Shows the window, from the constructor, at the saved place and size and maximised as it was
    // left, or centred at the default size the first time; full screen follows with
    // restoreWindowState.
    void restoreWindowSize();
    // The saved window state ("[fs] x y width height [frame ...]"): the window's own area goes
    // back where it was, as large as it was, also while a manager is still framing the window;
    // nothing moves when the window was shown with it.
    void restoreWindowState (const juce::String& state);
    // A request another start of the studio handed over; false when a modal dialog is in the way.
    bool carryOutHandOff (const juce::String& command, const juce::File& file);

    // Asks before unsaved changes are lost, then closeWindow; a script whose code is on the stack
    // is stopped first.
    void closeButtonPressed() override;
    // Asks before the session's unsaved changes are lost, then runs `onDiscard`; at once when
    // there are none. A close or a quit asked for while the question is up asks nothing more: the
    // answer stands for it too, and on "Discard" a quit (`endsTheStudio`) goes on instead of a
    // close, as it ends this session as well.
    void askBeforeEndingSession (std::function<void()> onDiscard, bool endsTheStudio);
    // Runs `then` at once when no script code of the session is on the stack. Otherwise that code
    // sits under a nested message loop (its stop question), where a close or a quit is handled:
    // it is stopped, and `then` runs in a later message once it has returned, so that nothing is
    // destroyed under it.
    void afterScriptsHaveStopped (std::function<void()> then);
    // Deletes this window and ends its session, then calls onClosed.
    void closeWindow();
    // Deletes the window and destroys its model, which saves the settings, key mappings and
    // presets; a window that is already gone leaves the model alone.
    static void endSession (MainWindow* window);

    // Told after closeWindow ended the session (the application quits when it was the last).
    std::function<void()> onClosed;

    ApplicationModel* getApplicationModel() const noexcept { return model; }
    StartupTaskList* getStartupTasks() const noexcept { return startupTasks.get(); }
    // The consent question of the first start, while the window has one.
    TelemetryPopup* getTelemetryPopup() const noexcept { return telemetryPopup.get(); }
    // Keeps the panels of the last packages until the next package of their kind.
    PackageLauncher& getPackageLauncher() noexcept { return packageLauncher; }
    bool isUsingOpenGL() const noexcept { return openGLContext != nullptr; }

    void moved() override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    // Why the studio cannot take these dropped files; empty when it can.
    static juce::String whyDropIsRefused (const juce::StringArray& files);
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void setOpenGL (bool on);
    // The one way a refused drop or package reaches the user: a box, as the status bar may be hidden.
    void showRefusal (const juce::String& title, const juce::String& reason);

    struct DiscardQuestion
    {
        std::function<void()> onDiscard;
        bool endsTheStudio;
    };
    // The question up now, shared with its answer; null while none is up.
    std::shared_ptr<DiscardQuestion> discardQuestion;
    SavedWindowPlacement placement;
    PackageLauncher packageLauncher;
    ApplicationModel* model;
    std::unique_ptr<juce::OpenGLContext> openGLContext;
    std::shared_ptr<StartupTaskList> startupTasks;
    std::unique_ptr<TelemetryPopup> telemetryPopup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
