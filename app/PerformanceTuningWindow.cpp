/*
 * Builds the tuner window, passes the restart callback on to its view, and deletes itself on
 * close, so it must be created with new.
 */
#include "app/PerformanceTuningWindow.h"

#include "ui/tuner/PerformanceTuningComponent.h"

PerformanceTuningWindow::PerformanceTuningWindow (juce::Colour background, juce::Component* centreOn, std::function<void()> restartLiveRendering)
    : juce::DocumentWindow (juce::translate ("Neural Networks Performance Tuner"), background, juce::DocumentWindow::closeButton, true)
{
    setVisible (true);
    setUsingNativeTitleBar (true);
    setResizable (false, false);
    centreAroundComponent (centreOn, 450, 300);
    auto* view = new PerformanceTuningComponent();
    view->restartLiveRendering = std::move (restartLiveRendering);
    // The window owns the view from here and takes its size from it, replacing the 450 by 300 used
    // for centring.
    setContentOwned (view, true);
    setAlwaysOnTop (true);
}

void PerformanceTuningWindow::closeButtonPressed()
{
    delete this;
}
