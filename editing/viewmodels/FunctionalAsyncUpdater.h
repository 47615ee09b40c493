// Defers work to the message thread: the owner stores a function and triggers the updater from
// any thread; the function then runs once on the message thread however often it was triggered
// in between. A pending update dies unsent with the updater.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class FunctionalAsyncUpdater : public juce::AsyncUpdater
{
public:
    FunctionalAsyncUpdater() = default;
    explicit FunctionalAsyncUpdater (std::function<void()> f) : function (std::move (f)) {}
    ~FunctionalAsyncUpdater() override { cancelPendingUpdate(); }

    // An empty function is skipped: throwing from inside the message loop would end the program.
    void handleAsyncUpdate() override
    {
        if (function)
            function();
    }

    std::function<void()> function = [] {};
};
