// Makes a main window's start-up task list: the rescan of the scripts folder for every window,
// and the application-level steps (the missing audio device, crash recovery and telemetry
// consent), offered to the first main window of the process only. The dialogs and panels belong to the window shell above this library, so it hands them
// in as Services. Message thread only.
#pragma once

#include "appmodel/StartupTaskList.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ApplicationModel;

class StartupTaskListFactory
{
public:
    static constexpr int missingAudioDevicePriority = 20;
    static constexpr int crashRecoveryPriority = 10;
    static constexpr int scriptsRescanPriority = 5;
    static constexpr int telemetryPriority = 0;

    using Answer = std::function<void (int)>;

    struct Services
    {
        // Null means: a device is present, no crashed run's work waits, the consent was answered.
        std::function<bool()> hasAudioDevice;
        // A crash was detected, or backups a crashed run left are still there (declined before).
        std::function<bool()> crashedWorkWaits;
        std::function<bool()> telemetryAnswered;
        juce::File recoveryFolder;
        // Whether a backup in the folder is one a crashed session left, not one a studio running
        // beside this one keeps; null: every backup is.
        std::function<bool (const juce::File&)> isBackupOfEndedSession;

        // Asynchronous boxes over the component (unattached when null): icon type, title,
        // message, and for the message box its button; the answer comes when the box closes.
        std::function<void (int, const juce::String&, const juce::String&, const juce::String&, juce::Component*, Answer)> showMessageBox;
        std::function<void (int, const juce::String&, const juce::String&, juce::Component*, Answer)> showOkCancelBox;
        // OK to the recovery question opens the newest backup in the window; the user has then
        // dealt with it. Cancel leaves every one, and the others stay too, for the next start.
        std::function<void (const juce::File&)> openRecoveredProject;
        std::function<void (const juce::File&)> recoveredProjectDealtWith;
        std::function<bool()> isSettingsPanelOpen;
        std::function<void()> openSettingsPanel;
        // Shows the consent popup over the main component and calls back when it closes; false
        // when the component is not (or no longer) the main component. Null: telemetry is not
        // part of this build and the step completes at once.
        std::function<bool (juce::Component*, std::function<void()>)> showTelemetryPopup;
    };

    // A new list; for the first call of the process it holds the application-level tasks.
    static std::shared_ptr<StartupTaskList> create (ApplicationModel* model, juce::Component::SafePointer<juce::Component> mainComponent,
                                                    Services services);
    // The same with what the application model knows: its audio device, the stored consent, the
    // recovery folder, the backup worker's crash detection and its dialogs. The settings panel and
    // the consent popup join with the side panels and main component that provide them.
    static std::shared_ptr<StartupTaskList> create (ApplicationModel* model, juce::Component::SafePointer<juce::Component> mainComponent);
    static Services servicesOf (ApplicationModel& model);
    // The application-level tasks that apply, whatever window asks.
    static void addApplicationTasks (const std::shared_ptr<StartupTaskList>& list, ApplicationModel* model,
                                     juce::Component::SafePointer<juce::Component> mainComponent, const Services& services);

    static inline const juce::String missingAudioDeviceText { "No audio device is available. Please check the audio settings." };
    static inline const juce::String recoveryQuestion { "A crashed session is found. View recovered files?" };
    // Where the recovered projects other than the newest (count of them) lie.
    static juce::String describeMoreRecovered (int count, const juce::File& folder);
};
