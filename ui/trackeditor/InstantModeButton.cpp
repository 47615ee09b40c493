/*
 * Shows a turning progress ring while jobs run, polling a source function on each paint; a timer
 * drives the repaints as long as a source is set.
 */
#include "ui/trackeditor/InstantModeButton.h"

InstantModeButton::InstantModeButton (ApplicationModel* model) : juce::Button ("InstantModeButton"), applicationModel (model) {}

InstantModeButton::~InstantModeButton()
{
    stopTimer();
}

void InstantModeButton::setProgressSource (ProgressSource source)
{
    progressSource = std::move (source);
    if (progressSource != nullptr)
        startTimerHz (24);
    else
        stopTimer();
    repaint();
}

void InstantModeButton::timerCallback()
{
    repaint();
    // At 24 ticks a second the counter wraps about once a second, giving one full turn; frame 6 is
    // a quarter turn.
    frameCounter = (frameCounter + 1) % 24;
}

void InstantModeButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto ring = findColour (0x0FF16001);
    const auto arc = findColour (0x0FF16003);
    const auto progress = progressSource != nullptr ? progressSource() : Progress {};
    // Each paint moves a tenth of the way to the reported value: from 0 towards 1 it shows 0.1,
    // then 0.19.
    smoothedProgress = 0.9 * smoothedProgress + 0.1 * progress.progress;
    if (progress.numJobs == 0)
    {
        // Without jobs nothing is drawn, and the reset lets the next run start from zero.
        smoothedProgress = 0.0;
        return;
    }

    const auto rotation = (float) frameCounter / 24.0f * juce::MathConstants<float>::twoPi;
    const auto fullTurn = 0.8f * juce::MathConstants<float>::twoPi;
    const auto strokeArc = [&] (float end, juce::Colour colour) {
        juce::Path path;
        path.addCentredArc (10.0f, 8.0f, 5.0f, 5.0f, rotation, 0.0f, end, true);
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.5f));
    };
    strokeArc (fullTurn, ring);
    strokeArc (fullTurn * (float) smoothedProgress, arc);
}
