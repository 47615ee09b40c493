// The content of one main window: the track editor, the arrangement view, the side-panel docks
// with the launch bar, and the status bar, placed as the window's interface model says, two overlays for the separators and the drop hint,
// and the window title. It hears every model event right after the application model (priority
// 1) and hands each to the views it concerns; it carries out the window's share of the commands.
// Message thread only.
#pragma once

#include "appmodel/ApplicationModel.h"
#include "editing/viewmodels/FunctionalAsyncUpdater.h"
#include "model/EventRoute.h"
#include "model/TopLevelMessageListener.h"
#include "services/analytics/SessionAnalytics.h"
#include "services/updates/UpdateManager.h"
#include "ui/toolkit/FunctionalTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class AboutWindow;
class PerformanceTuningWindow;
class ProgramUpdateCheck;
class ArrangementView;
class BlickBasedEditor;
class HoverTooltipWindow;
class SidePanelFrame;
class SidePanelLaunchBar;
class StatusBar;

class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public TopLevelMessageListener,
                      public juce::FocusChangeListener
{
public:
    class OverlayComponent;

    // What the display report tells about the screen a window opened on.
    using DisplayInfo = SessionAnalytics::DisplayInfo;

    static constexpr int statusBarHeight = 24;
    static constexpr int displayReportDelayMs = 1000;

    // Builds the views for the model's window layout and gives the model a new empty project.
    explicit MainComponent (ApplicationModel* model);
    ~MainComponent() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void updateLayout();
    void updateWindowTitle();
    // The title the window carries once the changes posted so far have reached it.
    juce::String getWindowTitle() const;

    void handleMessage (ObjectPath path, const juce::Message& event) override;
    // Every view the window hands a project event to, in the order it hands it.
    const EventRoute& getProjectRoute() const noexcept { return projectRoute; }

    ApplicationModel* getApplicationModel() const noexcept { return applicationModel; }
    ArrangementView* getArrangementView() const noexcept { return arrangementView.get(); }
    BlickBasedEditor* getTrackEditor() const noexcept { return trackEditor.get(); }
    StatusBar* getStatusBar() const noexcept { return statusBar.get(); }
    HoverTooltipWindow& getTooltipWindow() const noexcept { return *tooltipWindow; }
    AboutWindow* getAboutWindow() const noexcept;
    PerformanceTuningWindow* getPerformanceTuningWindow() const noexcept;
    const std::vector<juce::Component*>& getMainArea() const noexcept { return mainArea; }
    OverlayComponent& getSeparatorOverlay() const noexcept { return *separatorOverlay; }
    OverlayComponent& getHintOverlay() const noexcept { return *hintOverlay; }
    // The side-panel components, list for list (left dock, right dock, floating) and index for
    // index with the side-panel container.
    using SidePanelLists = std::array<std::vector<std::unique_ptr<juce::Component>>, 3>;
    const SidePanelLists& getSidePanels() const noexcept { return sidePanels; }
    SidePanelLaunchBar* getLaunchBar() const noexcept { return launchBar; }

    // When the settings allow, asks the update service (of the process's update manager unless
    // another is given) in the background whether a newer studio exists, and when it does asks
    // the user whether to download it. Returns at once.
    void checkUpdateAsync (UpdateManager& updates = UpdateManager::getInstance());
    static inline const juce::String productName { "Quillora Studio" };
    static inline const juce::String newerVersionQuestion { "A newer version of Quillora Studio is available. Download update?" };

    // Publishes the window that holds the keyboard focus, which the MIDI thread reads.
    void globalFocusChanged (juce::Component* focused) override;

    // The live main components in creation order; the first serves the voice-package installer.
    static const juce::Array<MainComponent*>& getInstances() noexcept { return instances; }
    // Receives each window's display report a second after it opened (the analytics service
    // installs it; a window closed before then is not reported).
    static std::function<void (const DisplayInfo&)> displayReporter;

private:
    void buildProjectRoute();
    void handleUIModelMessage (ObjectPath path, const juce::Message& event);
    // Events of the side-panel container and of the panels' own models.
    void handleSidePanelMessage (ObjectPath path, const juce::Message& event);
    // Left dock, right dock, then floating panels; the launch bar is not a frame.
    void forEachSidePanelFrame (const std::function<void (SidePanelFrame&)>& call);
    void addSidePanel (int kind, int index);
    void moveSidePanel (int fromKind, int fromIndex, int toKind, int toIndex);
    void layOutSidePanels (int height);
    // To the track editor, then the arrangement: events of the settings and of the model itself.
    void passApplicationMessage (const juce::Message& event);
    void addMainAreaItem (int index);
    void removeMainAreaItem (int index);
    void moveMainAreaItem (int from, int to);
    void toggleStatusBar (bool shown);
    void handleCommand (const juce::ApplicationCommandTarget::InvocationInfo& info);
    void openAboutWindow();
    void openPerformanceTuningWindow();
    void reportDisplay();

    std::unique_ptr<BlickBasedEditor> trackEditor;
    std::unique_ptr<ArrangementView> arrangementView;
    std::unique_ptr<OverlayComponent> separatorOverlay;
    std::unique_ptr<OverlayComponent> hintOverlay;
    std::unique_ptr<StatusBar> statusBar;
    // The tips the window's components name show whether or not the status bar is on.
    std::unique_ptr<HoverTooltipWindow> tooltipWindow;
    SidePanelLists sidePanels;
    SidePanelLaunchBar* launchBar = nullptr;
    juce::Component::SafePointer<AboutWindow> aboutWindow;
    juce::Component::SafePointer<PerformanceTuningWindow> tunerWindow;
    std::unique_ptr<ProgramUpdateCheck> updateCheck;
    // Index for index with the interface model's bottom-right list.
    std::vector<juce::Component*> mainArea;
    ApplicationModel* applicationModel;
    EventRoute projectRoute;
    FunctionalAsyncUpdater layoutUpdater;
    FunctionalAsyncUpdater titleUpdater;
    // Owned, so a window closed before its report is due is never reported.
    FunctionalTimer displayReportTimer { [this] {
        displayReportTimer.stopTimer();
        reportDisplay();
    } };

    static juce::Array<MainComponent*> instances;
};

// The application model of the first main component at or above the given component; null when
// there is none (or no component).
ApplicationModel* findApplicationModelAbove (juce::Component* component);

// The application model of the window that holds the keyboard focus, which receives MIDI input;
// null when no component has the focus or it is not inside a main window. Message thread: the
// MIDI thread reads ApplicationModel::getFocusedModel, which the main components keep current.
ApplicationModel* getFocusedApplicationModel();
