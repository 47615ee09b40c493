// The splash screen shown while the studio starts: artwork and the version, on top and modal,
// while the start-up runs in small timed steps (so the screen paints between them). It deletes
// itself half a second after the last step.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CustomSplashScreen : public juce::Component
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
    void deleteAfterDelay (double seconds);
    void paint (juce::Graphics&) override;

    int getCurrentStep() const noexcept { return step; }
    bool hasPicture() const noexcept { return picture != nullptr; }
    bool hasVersionTypeface() const noexcept { return versionTypeface != nullptr; }

private:
    void scheduleNext (juce::uint32 stepEndedMs);

    std::unique_ptr<juce::Drawable> picture;
    juce::Typeface::Ptr versionTypeface;
    std::function<void (int)> runStep;
    int step = 0;
};
