/*
 * Decides which steps a new start-up list gets and supplies the code that runs them. create adds
 * the script rescan when there is a model, then, once per process, lets addApplicationTasks test
 * the Services conditions and add the steps that apply. A step that shows a box returns at once,
 * and the box's answer continues the list, so each path through a step has to end in exactly one
 * runNextTask or taskFailed, or the sequence stalls or runs ahead. The model is held by plain
 * pointer or reference throughout and has to outlive the list and its boxes.
 */
#include "appmodel/StartupTaskListFactory.h"

#include "appmodel/ApplicationModel.h"
#include "appmodel/ApplicationPaths.h"
#include "appmodel/ApplicationSettings.h"
#include "appmodel/ApplicationUIModel.h"
#include "appmodel/StatusBarMessages.h"
#include "formats/SafeFileWriter.h"
#include "scripting/manager/ScriptManager.h"
#include "services/backup/ProjectBackupWorker.h"
#include "appmodel/panels/SidePanelKinds.h"

namespace
{
// Set by the first create in the process and not cleared here, so later windows get the rescan
// alone.
bool applicationTasksOffered = false;

// A box's answer goes on in a later message, once the box has gone: what follows may be the scan,
// whose script can hold the message thread under a question of its own, which must not share the
// screen with a box already answered.
StartupTaskListFactory::Answer onceTheBoxHasGone (StartupTaskListFactory::Answer answer)
{
    return [answer = std::move (answer)] (int result) { juce::MessageManager::callAsync ([answer, result] { answer (result); }); };
}

// An unset condition gives the value passed as otherwise, which callers choose so that the step is
// left out.
bool startupConditionHolds (const std::function<bool()>& condition, bool otherwise)
{
    return condition ? condition() : otherwise;
}

// Offers the newest backup, opens it if accepted, and then says where the others lie. The list
// continues from whichever box closes last.
void askAboutRecoveredFiles (std::shared_ptr<StartupTaskList> list, juce::Component::SafePointer<juce::Component> component,
                             const StartupTaskListFactory::Services& services)
{
    auto found = services.recoveryFolder.findChildFiles (juce::File::findFiles, false, "*.qlp");
    // A backup being written when its studio died is half a project: the whole one it was
    // replacing is the one to offer.
    found.removeIf ([&] (const juce::File& file) {
        // Without isBackupOfEndedSession only the leftover temporaries are dropped and every other
        // project file is offered.
        return SafeFileWriter::isLeftoverTemporary (file) || (services.isBackupOfEndedSession && ! services.isBackupOfEndedSession (file));
    });
    if (found.isEmpty())
    {
        // The crash condition can hold with no usable file left after the filter, which is not a
        // failure.
        list->runNextTask();
        return;
    }
    // Checked before asking, so the user is not offered a recovery that could not be carried out.
    if (! services.showOkCancelBox || ! services.openRecoveredProject)
    {
        list->taskFailed ("crash recovery: no dialog to ask with");
        return;
    }
    // Newest first, because getFirst below is the one that gets opened.
    std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.getLastModificationTime() > b.getLastModificationTime(); });
    // The callback outlives this call, and services belongs to the task, which is destroyed once
    // it returns. So the callback keeps its own copies, and its strong reference keeps the list
    // alive until the answer.
    services.showOkCancelBox (1, "Auto Recovery", StartupTaskListFactory::recoveryQuestion, component.getComponent(),
                              [list, found, services, component] (int answer)
                              {
                                  // Declined, the backups stay, to be offered at the next start.
                                  if (answer != 1)
                                  {
                                      list->runNextTask();
                                      return;
                                  }
                                  services.openRecoveredProject (found.getFirst());
                                  // Reported after the opening call, so an exception thrown while
                                  // opening leaves the backup unmarked.
                                  if (services.recoveredProjectDealtWith)
                                      services.recoveredProjectDealtWith (found.getFirst());
                                  // With three backups found, one is open by now and the box below
                                  // speaks of two more. With a single one there is nothing to add.
                                  if (found.size() == 1 || ! services.showMessageBox)
                                  {
                                      list->runNextTask();
                                      return;
                                  }
                                  services.showMessageBox (1, "Auto Recovery",
                                                           StartupTaskListFactory::describeMoreRecovered (found.size() - 1, services.recoveryFolder),
                                                           "OK", component.getComponent(), [list] (int) { list->runNextTask(); });
                              });
}

// Tells the user that no device was found and, once the box closes, brings up the settings panel
// before the next step starts.
void reportMissingAudioDevice (std::shared_ptr<StartupTaskList> list, juce::Component::SafePointer<juce::Component> component,
                               const StartupTaskListFactory::Services& services)
{
    if (! services.showMessageBox)
    {
        list->taskFailed ("missing audio device: no dialog to tell it with");
        return;
    }
    // Only these two functions are copied for the callback, since the services reference does not
    // last until the box closes.
    auto isOpen = services.isSettingsPanelOpen;
    auto open = services.openSettingsPanel;
    services.showMessageBox (2, {}, StartupTaskListFactory::missingAudioDeviceText, "OK", component.getComponent(),
                             [list, isOpen, open] (int)
                             {
                                 // Toggling an open settings panel would close it.
                                 if (open && ! startupConditionHolds (isOpen, false))
                                     open();
                                 list->runNextTask();
                             });
}

// The popup calls back when it closes. When it returns false it was not shown, so the failure path
// has to continue the list instead.
void askForTelemetryConsent (std::shared_ptr<StartupTaskList> list, juce::Component::SafePointer<juce::Component> component,
                             const StartupTaskListFactory::Services& services)
{
    if (! services.showTelemetryPopup)
    {
        list->runNextTask();
        return;
    }
    if (! services.showTelemetryPopup (component.getComponent(), [list] { list->runNextTask(); }))
        list->taskFailed ("telemetry consent: the main window is gone");
}
} // namespace

// A count of 1 picks the singular text, and 2 gives "2 more are in the folder". The folder goes in
// last, so a path that happens to contain "<n>" stays as it is.
juce::String StartupTaskListFactory::describeMoreRecovered (int count, const juce::File& folder)
{
    const auto text = count == 1 ? juce::String ("The newest recovered project is open. One more is in the folder <folder>; open it with File > Open.")
                                 : juce::String ("The newest recovered project is open. <n> more are in the folder <folder>; open them with File > Open.")
                                       .replace ("<n>", juce::String (count));
    return text.replace ("<folder>", folder.getFullPathName());
}

std::shared_ptr<StartupTaskList> StartupTaskListFactory::create (ApplicationModel* model,
                                                                 juce::Component::SafePointer<juce::Component> mainComponent,
                                                                 Services services)
{
    auto list = std::make_shared<StartupTaskList>();
    if (model != nullptr)
    {
        // Every window lists the scripts folder's scripts in its menu.
        const std::weak_ptr<StartupTaskList> weakList = list;
        // Priority 5 puts the rescan after the audio device (20) and recovery (10) steps and
        // before telemetry (0), whatever the order of adding.
        list->addTask (scriptsRescanPriority, [weakList, model]
                       {
                           model->getScriptManager().scanScripts();
                           if (auto strong = weakList.lock())
                               strong->runNextTask();
                       });
    }
    if (applicationTasksOffered)
        return list;
    // Set even when no condition holds, so a later window does not test them again.
    applicationTasksOffered = true;
    addApplicationTasks (list, model, mainComponent, services);
    return list;
}

std::shared_ptr<StartupTaskList> StartupTaskListFactory::create (ApplicationModel* model,
                                                                 juce::Component::SafePointer<juce::Component> mainComponent)
{
    // Without a model the Services are empty, each condition falls back to its default and the
    // list stays empty. The call still counts as the first of the process.
    return create (model, mainComponent, model != nullptr ? servicesOf (*model) : Services());
}

// Fills in what the model can provide. showTelemetryPopup stays unset, so with these services an
// unanswered consent step completes at once.
StartupTaskListFactory::Services StartupTaskListFactory::servicesOf (ApplicationModel& model)
{
    Services s;
    s.hasAudioDevice = [&model] { return model.getAudioDeviceManager().getCurrentAudioDevice() != nullptr; };
    s.telemetryAnswered = [] { return ApplicationSettings::getInstance().getTelemetryConsent() != ApplicationSettings::notAnswered; };
    // Has to be set before the lambdas below, which copy the folder from it when they are created.
    s.recoveryFolder = ApplicationPaths::getRecoveryFolder();
    s.crashedWorkWaits = [folder = s.recoveryFolder] {
        const auto& worker = ProjectBackupWorker::getInstance (folder);
        return worker.hasDetectedCrash() || worker.hasBackupsOfEarlierRuns();
    };
    s.isBackupOfEndedSession = [folder = s.recoveryFolder] (const juce::File& backup) {
        return ProjectBackupWorker::getInstance (folder).isBackupOfEarlierRun (backup);
    };
    s.openRecoveredProject = [&model] (const juce::File& backup) { model.openRecoveredProject (backup); };
    s.recoveredProjectDealtWith = [folder = s.recoveryFolder] (const juce::File& backup) {
        ProjectBackupWorker::getInstance (folder).earlierBackupDealtWith (backup);
    };
    // The icon type, button text and component are not used, and the answer is 0 whichever way the
    // box closes, so callers must not read a choice from it.
    s.showMessageBox = [&model] (int, const juce::String& title, const juce::String& message, const juce::String&, juce::Component*, Answer answer)
    { model.getDialogs().showWarning (title, message, [answer = onceTheBoxHasGone (std::move (answer))] { answer (0); }); };
    s.showOkCancelBox = [&model] (int, const juce::String& title, const juce::String& message, juce::Component*, Answer answer)
    { model.getDialogs().askOkCancel (title, message, "OK", "Cancel", onceTheBoxHasGone (std::move (answer))); };
    s.isSettingsPanelOpen = [&model] { return model.getUIModel().getSidePanelContainer().hasItemOfType (SettingsPanelModel::itemType); };
    // This toggles, so it opens the panel only when the panel is closed; callers ask
    // isSettingsPanelOpen first.
    s.openSettingsPanel = [&model] { model.getUIModel().getSidePanelContainer().togglePanel (SettingsPanelModel::itemType); };
    return s;
}

// The conditions are tested now, while the list is built, and not again when a task's turn comes.
void StartupTaskListFactory::addApplicationTasks (const std::shared_ptr<StartupTaskList>& list, ApplicationModel* model,
                                                  juce::Component::SafePointer<juce::Component> mainComponent,
                                                  const Services& services)
{
    // Posted for later delivery, so the message does not interrupt the sequence that is moving on
    // to its next task.
    if (model != nullptr)
        list->onFailure = [model] (const juce::String& reason) { postStatusBarMessage (model, "A start-up step failed: " + reason, 0, true); };

    // Waiting in the list, a task holds it weakly (the list owns the task); running, strongly.
    const std::weak_ptr<StartupTaskList> weakList = list;
    // Wraps a step with its own copies of the component pointer and services, since the task runs
    // after this function has returned.
    const auto add = [&] (int priority, auto step)
    {
        list->addTask (priority, [weakList, mainComponent, services, step]
                      {
                          if (auto strong = weakList.lock())
                              step (strong, mainComponent, services);
                      });
    };

    if (! startupConditionHolds (services.telemetryAnswered, true))
        add (telemetryPriority, askForTelemetryConsent);
    if (startupConditionHolds (services.crashedWorkWaits, false))
        add (crashRecoveryPriority, askAboutRecoveredFiles);
    if (! startupConditionHolds (services.hasAudioDevice, true))
        add (missingAudioDevicePriority, reportMissingAudioDevice);
}
