// A small floating text shown for a moment near a point of the screen, one per integer key
// (one per main window). It lives as a hidden child of the component it is attached to and
// fades out over its last 200 ms; it ticks only while shown. Message thread only; the registry
// has no lock.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TooltipSingleton : public juce::Component, private juce::ComponentListener, private juce::Timer
{
public:
    ~TooltipSingleton() override;

    // The tooltip of the key, made (unattached) when there is none.
    static TooltipSingleton* getInstance (int key);
    static TooltipSingleton* find (int key);
    static void deleteInstance();

    void attachTo (juce::Component& parent);
    void showTooltip (juce::Point<int> screenPosition, const juce::String& text, int durationMs);

    int getRemainingTicks() const noexcept { return remainingTicks; }
    float getCurrentAlpha() const noexcept;
    const juce::String& getText() const noexcept { return text; }
    bool isCountingDown() const noexcept { return isTimerRunning(); }

    // One 50-ms step of the fade (the timer's work).
    void tick();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    explicit TooltipSingleton (int key);
    void timerCallback() override { tick(); }
    void hide();
    void componentBeingDeleted (juce::Component&) override;

    int key = -1;
    juce::String text;
    int remainingTicks = 0;
};
