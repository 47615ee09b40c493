// An async updater that runs a function on the message thread; many triggers within one turn
// of the message loop run it once. Kept inside the render system's namespace: the application
// side has its own class of this name above the render libraries.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace LRS
{
class FunctionalAsyncUpdater : private juce::AsyncUpdater
{
public:
    explicit FunctionalAsyncUpdater (std::function<void()> f) : function (std::move (f)) {}
    ~FunctionalAsyncUpdater() override { cancelPendingUpdate(); }

    void trigger() { triggerAsyncUpdate(); }
    bool isPending() const noexcept { return isUpdatePending(); }
    // Runs a pending update at once instead of later.
    void runNowIfPending() { handleUpdateNowIfNeeded(); }

private:
    void handleAsyncUpdate() override { function(); }

    std::function<void()> function;
};
} // namespace LRS
