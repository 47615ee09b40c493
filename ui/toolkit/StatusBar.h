// The one-line strip along the bottom of the main window that shows the last status message;
// a timed message shows its age once it is older than ten seconds. Message thread only.
#pragma once

#include "appmodel/ApplicationModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class StatusBar : public juce::Component, private juce::Timer
{
public:
    // The model is the window's interface model; the bar keeps it but does not use it.
    explicit StatusBar (ApplicationModel::UIModel* model);
    ~StatusBar() override;

    void setText (const juce::String& text);
    void setTimedText (const juce::String& text, juce::int64 postedAtMillis);
    // The text as painted now, with its age when it has one.
    juce::String getDisplayedText() const;
    // True while the bar wakes to repaint a timed text's age; a plain text leaves it asleep.
    bool isAgeing() const noexcept { return isTimerRunning(); }
    // "< 1 sec", "12 secs", "1 min", "36 hrs" ...
    static juce::String describeAge (double seconds);

    ApplicationModel::UIModel* getModel() const noexcept { return model; }

    void paint (juce::Graphics&) override;

    const int preferredHeight = 24;

private:
    void timerCallback() override;

    ApplicationModel::UIModel* model;
    juce::String text;
    juce::int64 postedAt = 0;
    bool isTimed = false;
};
