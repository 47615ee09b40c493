// The splash screen shown while the studio starts: artwork and the version, on top and modal,
// while the start-up runs in small timed steps (so the screen paints between them). A step may
// hold the next one until its work is done. It deletes itself half a second after the last step.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CustomSplashScreen : public juce::Component, private juce::Timer
{
public:
    static constexpr int numSteps = 5;
    static constexpr int stepIntervalMs = 20;
    static constexpr double closingDelaySeconds = 0.5;

    // Shows itself centred on the main display and runs step 0 at once; the runner is called
    // with 0 to 4, each 20 ms after the one before has returned; after the last one the splash
    // closes itself with deleteAfterDelay.
    explicit CustomSplashScreen (std::function<void (int step)> stepRunner);

    void next();
    // Called by a step that finishes later: the next step waits until carryOn.
    void waitBeforeNextStep() noexcept { waiting = true; }
    void carryOn();
    void deleteAfterDelay (double seconds);
    void paint (juce::Graphics&) override;

    int getCurrentStep() const noexcept { return step; }
    bool hasPicture() const noexcept { return picture != nullptr; }
    bool hasVersionTypeface() const noexcept { return versionTypeface != nullptr; }

private:
    // The closing delay: a timer of its own, stopped with the splash when the studio quits first.
    void timerCallback() override;
    void scheduleNext (juce::uint32 stepEndedMs);

    std::unique_ptr<juce::Drawable> picture;
    juce::Typeface::Ptr versionTypeface;
    std::function<void (int)> runStep;
    int step = 0;
    bool waiting = false;
};
