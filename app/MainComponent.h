// The content of a main window. It hears every model event after the application model
// (priority 1) and repaints; it owns the status bar while the status bar is switched on and the
// window's tooltip. Message thread only.
#pragma once

#include "appmodel/ApplicationModel.h"
#include "model/TopLevelMessageListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

class StatusBar;

class MainComponent : public juce::Component, public TopLevelMessageListener, public juce::FocusChangeListener
{
public:
    // The window's interface model gives the tooltip key and is handed to the status bar.
    explicit MainComponent (ApplicationModel::UIModel* uiModel = nullptr);
    ~MainComponent() override;

    void handleMessage (ObjectPath path, const juce::Message& event) override;
    void resized() override;

    // The application model of this window: the owner of its interface model.
    ApplicationModel* getApplicationModel() const;

    int getNumEventsHeard() const noexcept { return eventsHeard; }
    StatusBar* getStatusBar() const noexcept { return statusBar.get(); }

    // Publishes the window that holds the keyboard focus, which the MIDI thread reads.
    void globalFocusChanged (juce::Component* focused) override;

private:
    ApplicationModel::UIModel* uiModel;
    int eventsHeard = 0;
    std::unique_ptr<StatusBar> statusBar;
};

// The application model of the first main component at or above the given component; null when
// there is none (or no component).
ApplicationModel* findApplicationModelAbove (juce::Component* component);

// The application model of the window that holds the keyboard focus, which receives MIDI input;
// null when no component has the focus or it is not inside a main window. Message thread: the
// MIDI thread reads ApplicationModel::getFocusedModel, which the main components keep current.
ApplicationModel* getFocusedApplicationModel();
