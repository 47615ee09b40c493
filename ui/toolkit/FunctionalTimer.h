// A framework timer that calls a stored function on the message thread.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class FunctionalTimer : public juce::Timer
{
public:
    explicit FunctionalTimer (std::function<void()> f) : function (std::move (f)) {}
    ~FunctionalTimer() override { stopTimer(); }
    void timerCallback() override { function(); }

private:
    std::function<void()> function;
};
