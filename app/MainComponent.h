// The content of a main window. It hears every model event after the application model
// (priority 1) and repaints. Message thread only.
#pragma once

#include "model/TopLevelMessageListener.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent : public juce::Component, public TopLevelMessageListener
{
public:
    MainComponent();

    void handleMessage (ObjectPath path, const juce::Message& event) override;

    int getNumEventsHeard() const noexcept { return eventsHeard; }

private:
    int eventsHeard = 0;
};
