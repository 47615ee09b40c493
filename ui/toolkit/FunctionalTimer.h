// A framework timer and an async updater that call a stored function on the message thread.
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

class FunctionalAsyncUpdater : public juce::AsyncUpdater
{
public:
    explicit FunctionalAsyncUpdater (std::function<void()> f) : function (std::move (f)) {}
    ~FunctionalAsyncUpdater() override { cancelPendingUpdate(); }
    void handleAsyncUpdate() override { function(); }

private:
    std::function<void()> function;
};
