// The performance tuner's window: fixed size, owning a fresh tuner view; it does not block the
// main window, and its close button deletes it (which stops a running benchmark).
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PerformanceTuningWindow : public juce::DocumentWindow
{
public:
    // Centred on the given component; Apply calls restartLiveRendering before the window goes.
    PerformanceTuningWindow (juce::Colour background, juce::Component* centreOn, std::function<void()> restartLiveRendering);

    void closeButtonPressed() override;
};
