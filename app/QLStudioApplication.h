// The application class. Constructing it sets up process-wide facilities that must exist
// before anything else runs (the log, the trace filter, the coordination with other running
// instances); initialise hooks the fatal signals, reads the command line, hands a request to the
// running instance when asked to and it accepts, else (ending with an error when there is no
// display) starts the delivery of the window system's queued events, installs the look and feel
// and shows the splash screen, whose steps load the settings, the application font, the main
// window, its saved state and the interface scale. A quit ends the windows' sessions one by one;
// shutdown closes what is left and releases the singletons.
#pragma once

#include "app/CommandLineOptions.h"
#include "app/selftest/SelfTest.h"

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationTheme;
class CustomSplashScreen;
class MainWindowList;
class TestScriptRunner;
class WindowSystemEventDelivery;

class QLStudioApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    class InstanceHandler;
    class MainWindow;
    static constexpr const char* applicationId = "QLStudio_Pro";

    QLStudioApplication();
    ~QLStudioApplication() override;

    const juce::String getApplicationName() override { return "Quillora Studio Pro"; }
    const juce::String getApplicationVersion() override { return "1.9.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    // Ends the windows' sessions, asking before unsaved changes are lost, then quits.
    void systemRequestedQuit() override;
    void shutdown() override;

    // The framework's string loses the quoting of arguments; this one is rebuilt from the
    // process arguments.
    static juce::String getCommandLineString();
    const CommandLineOptions& getCommandLine() const noexcept { return commandLine; }
    // "--with-scaling" when given, else the settings' interface scale.
    static double chooseInterfaceScale (const CommandLineOptions& options, double settingsScale);
    // Whether the first file argument goes to the primary instance: a voice package ("installVDB"),
    // or a project with "--current-session" ("openProject"); empty when this process handles it.
    static juce::String getHandOffCommand (const CommandLineOptions& options, bool isPrimaryInstance);

    InstanceHandler& getInstanceHandler() const noexcept { return *instanceHandler; }

    // Installs the application font as the default sans-serif typeface once it has been read in
    // the background.
    void loadApplicationFont();
    // A window for the next session; the first one receives hand-offs and runs the start-up.
    void createMainWindow();
    juce::Array<MainWindow*> getMainWindows() const;

    // A self-test run of the registered unit tests ("All", or one category); the studio reports
    // and quits once they are done. Nothing in normal use calls it.
    void runUnitTests (const juce::String& category);
    int finishUnitTests();

private:
    void timerCallback() override;
    void runStartUpStep (int step);
    void restoreWindowState();
    // The singletons go in a fixed order, each only when it exists: the interface's resources
    // first, the voice runtimes before the voice catalogue, the settings after the language
    // data, the shared audio objects last.
    static void deleteSingletons();

    CommandLineOptions commandLine;
    std::unique_ptr<InstanceHandler> instanceHandler;
    std::unique_ptr<WindowSystemEventDelivery> windowSystemEvents;
    std::unique_ptr<ApplicationTheme> theme;
    juce::Component::SafePointer<CustomSplashScreen> splash; // deletes itself
    std::unique_ptr<MainWindowList> mainWindows;
    std::unique_ptr<TestScriptRunner> testScript;
    SelfTest selfTest;
    int windowCounter = 0;
};
