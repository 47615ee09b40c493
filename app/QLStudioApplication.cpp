#include "app/QLStudioApplication.h"

#include "app/ApplicationFont.h"
#include "app/CustomSplashScreen.h"
#include "app/FileSuffixes.h"
#include "app/InstanceHandler.h"
#include "app/MainComponent.h"
#include "app/MainWindowList.h"
#include "app/StderrLogger.h"
#include "app/StudioUpdateInstallers.h"
#include "app/TestScriptRunner.h"
#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ChildReaper.h"
#include "appmodel/StudioAnalyticsEnvironment.h"
#include "formats/VoicePresetStore.h"
#include "lyrics/LanguageManager.h"
#include "model/DebugTrace.h"
#include "render/output/SharedAudioObjects.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/DatabaseRuntimeManager.h"
#include "services/analytics/SessionAnalytics.h"
#include "services/backup/ProjectBackupWorker.h"
#include "services/updates/UpdateManager.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/UIResourceManager.h"
#include "ui/windowsystem/DisplayLoss.h"
#include "ui/windowsystem/WindowSystemEventDelivery.h"

namespace
{
// How long the last backups may take once the display is gone: a large project is written in
// well under a second, and the process must still end when the disk does not answer.
constexpr int finalBackupTimeoutMs = 10000;
} // namespace

QLStudioApplication::QLStudioApplication()
    : mainWindows (std::make_unique<MainWindowList> ([this] {
          quit();
          if (windowSystemEvents != nullptr)
              windowSystemEvents->wakeDispatchLoop();
      }))
{
    juce::Logger::setCurrentLogger (&StderrLogger::getInstance());
    // The selection state is noisy; it stays out of the trace even when tracing is enabled.
    DebugTrace::exclude ({ "TrackInnerSelectionState" });
    DebugTrace::setLevel (0);
    instanceHandler = std::make_unique<InstanceHandler> (applicationId, LocalHandOffChannel::getSocketFile (applicationId));
    juce::MessageManager::getInstance()->registerBroadcastListener (instanceHandler.get());
    instanceHandler->sendBoot();
}

QLStudioApplication::~QLStudioApplication()
{
    testScript.reset();
    juce::MessageManager::getInstance()->deregisterBroadcastListener (instanceHandler.get());
    instanceHandler.reset();
    mainWindows.reset();
}

juce::String QLStudioApplication::getHandOffCommand (const CommandLineOptions& options, bool isPrimaryInstance)
{
    const auto& files = options.getFileArguments();
    if (isPrimaryInstance || files.isEmpty())
        return {};
    if (FileSuffixes::isVoicePackage (files[0]))
        return "installVDB";
    if (FileSuffixes::isProject (files[0]) && options.has ("--current-session"))
        return "openProject";
    return {};
}

juce::String QLStudioApplication::getCommandLineString()
{
    return CommandLineOptions::joinArguments (getCommandLineParameterArray());
}

double QLStudioApplication::chooseInterfaceScale (const CommandLineOptions& options, double settingsScale)
{
    return options.getScalingFactor() > 0.0 ? options.getScalingFactor() : settingsScale;
}

void QLStudioApplication::initialise (const juce::String&)
{
    // The worker looks for the previous run's crash and prepares the indicator's path first, so
    // that the handler only has to create that file.
    SessionAnalytics::setEnvironment (StudioAnalyticsEnvironment::make());
    MainComponent::displayReporter = [] (const MainComponent::DisplayInfo& display) { SessionAnalytics::getInstance().logDisplayInfo (display); };
    ProjectBackupWorker::getInstance (ApplicationPaths::getRecoveryFolder());
    juce::SystemStats::setApplicationCrashHandler ([] (void*) { ProjectBackupWorker::writeCrashIndicator(); });
    UpdateManager::getInstance().setInstallers (std::make_unique<StudioUpdateInstallers>());
    commandLine.parse (getCommandLineString());
    const auto handOff = getHandOffCommand (commandLine, instanceHandler->isPrimary());
    if (handOff.isNotEmpty())
    {
        const auto& file = commandLine.getFileArguments()[0];
        const auto delivered = handOff == "installVDB" ? instanceHandler->sendInstallPackage (file) : instanceHandler->sendOpenProject (file);
        if (delivered)
        {
            quit();
            return;
        }
        // Nobody took it: this process starts on its own and opens the file itself.
        juce::Logger::writeToLog ("WARNING: the running studio did not take " + file + "; opening it here.");
    }
    // The framework places its first window on the main display and crashes when there is none.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        juce::Logger::writeToLog ("ERROR: there is no display to show the studio on (DISPLAY=\""
                                  + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}) + "\"); start it in a desktop session.");
        setApplicationReturnValue (1);
        quit();
        return;
    }
    windowSystemEvents = std::make_unique<WindowSystemEventDelivery>();
    // Nothing can be asked without a screen: the unsaved work is what the backups hold, brought
    // up to the last edit first. The live projects are copied only on the message thread, where
    // they change; the loss is met there unless a thread of the window system's met it first.
    windowsystem::endProcessWhenDisplayIsLost ([] {
        juce::String words ("ERROR: the connection to the display was lost; the studio ends.");
        if (auto* backups = ProjectBackupWorker::getInstanceWithoutCreating())
        {
            const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            const auto outcome = FinalBackups::describe (backups->writeFinalBackups (finalBackupTimeoutMs, onMessageThread));
            if (outcome.isNotEmpty())
                words << " " << outcome;
        }
        juce::Logger::writeToLog (words);
    });
    theme = std::make_unique<ApplicationTheme>();
    theme->applyAsDefault();
    VoicePresetStore::setStoreFile (ApplicationPaths::getVoicePresetsFile());
    // The settings store applies the theme again whenever it loads settings.xml.
    ApplicationSettings::setThemeApplier ([this] {
        if (theme != nullptr)
            theme->applyAsDefault();
    });
    splash = new CustomSplashScreen ([this] (int step) { runStartUpStep (step); });
}

void QLStudioApplication::runStartUpStep (int step)
{
    switch (step)
    {
        case 1:
            ApplicationSettings::getInstance();
            break;
        case 2:
            loadApplicationFont();
            break;
        case 3:
            createMainWindow();
            break;
        case 4:
            restoreWindowState();
            juce::Desktop::getInstance().setGlobalScaleFactor (
                (float) chooseInterfaceScale (commandLine, ApplicationSettings::getInstance().getInterfaceScalingFactor()));
            SessionAnalytics::getInstance();
            // The framework asked the desktop for its settings while the window came up, and
            // may have stopped waiting for the answer.
            ChildReaper::adoptChildren();
            break;
        default:
            // Step 0 lets the splash appear first.
            break;
    }
}

void QLStudioApplication::loadApplicationFont()
{
    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // The window is built only once the font is in place: text laid out before with the
    // framework's font would be drawn with the wrong glyphs and spacing.
    splash->waitBeforeNextStep();
    ApplicationFont::installInBackground (ApplicationFont::findFontFile (executable, juce::File::getCurrentWorkingDirectory(),
                                                                         ApplicationFont::getSystemCjkFaces()),
                                          *theme, [splash = splash] (bool) {
                                              if (splash != nullptr)
                                                  splash->carryOn();
                                          });
}

void QLStudioApplication::createMainWindow()
{
    const auto sessionId = windowCounter++;
    auto* window = new MainWindow (getApplicationName(), ApplicationModel::getOrCreate (sessionId));
    mainWindows->add (window);
    if (sessionId != 0)
        return;
    juce::Component::SafePointer<MainWindow> target (window);
    instanceHandler->setHandOffTarget ([target] (const juce::String& command, const juce::File& file) {
        return target != nullptr && target->carryOutHandOff (command, file);
    });
    testScript = TestScriptRunner::fromEnvironment (*window, *window->getApplicationModel());
    window->startup (commandLine.getFileArguments());
}

juce::Array<QLStudioApplication::MainWindow*> QLStudioApplication::getMainWindows() const
{
    return mainWindows->getMainWindows();
}

void QLStudioApplication::restoreWindowState()
{
    const auto layout = ApplicationSettings::getInstance().getUILayoutSection();
    const auto windows = getMainWindows();
    if (layout.hasProperty ("windowState") && ! windows.isEmpty())
        windows.getFirst()->restoreWindowState (layout.getProperty ("windowState").toString());
}

void QLStudioApplication::systemRequestedQuit()
{
    mainWindows->checkUnsavedChangesAndQuit (0);
}

void QLStudioApplication::shutdown()
{
    testScript.reset();
    MainComponent::displayReporter = nullptr;
    delete splash.getComponent();
    MainWindowList::closeAllTopLevelWindows();
    if (auto* analytics = SessionAnalytics::getInstanceWithoutCreating())
        analytics->logShutdown();
    instanceHandler->sendFarewell();
    deleteSingletons();
    ApplicationSettings::setThemeApplier (nullptr);
    if (theme != nullptr)
    {
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        theme.reset();
    }
    windowSystemEvents.reset();
    juce::Logger::setCurrentLogger (nullptr);
}

void QLStudioApplication::runUnitTests (const juce::String& category)
{
    selfTest.runUnitTests (category);
    startTimer (100);
}

int QLStudioApplication::finishUnitTests()
{
    selfTest.finishUnitTests();
    return 0;
}

void QLStudioApplication::timerCallback()
{
    if (! selfTest.isFinished())
        return;
    stopTimer();
    selfTest.finishUnitTests();
    quit();
}

void QLStudioApplication::deleteSingletons()
{
    UIResourceManager::deleteInstance();
    LRS::DatabaseRuntimeManager::deleteInstance();
    DatabaseManager::deleteInstance();
    LanguageManager::deleteInstance();
    ApplicationSettings::deleteInstance();
    SharedAudioObjects::deleteInstance();
    UpdateManager::deleteInstance();
    ProjectBackupWorker::deleteInstance();
    SessionAnalytics::deleteInstance();
}
