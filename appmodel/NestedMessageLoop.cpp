#include "appmodel/NestedMessageLoop.h"

// The framework's hooks for running a watched descriptor's callback on its loop.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <memory>
#include <optional>
#include <vector>

#include <poll.h>

namespace
{
bool isQuitting()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    return messages == nullptr || messages->hasStopMessageBeenSent();
}

// Sleeps until a watched descriptor is due, then runs the callbacks of those that are. A callback
// may end or add the watch of another descriptor: each is looked up by its descriptor when its
// turn comes, and one no longer watched is skipped. False when nothing is watched at all.
bool runTurn()
{
    std::vector<pollfd> watched;
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        watched.push_back ({ fd, POLLIN, 0 });
    if (watched.empty())
        return false;
    // Every message, timer and window event arrives on one of these: no need to wake otherwise.
    // A signal ends the wait early; the caller looks at its condition and waits again.
    if (::poll (watched.data(), (nfds_t) watched.size(), -1) <= 0)
        return true;
    for (const auto& descriptor : watched)
        if (descriptor.revents != 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (descriptor.fd);
    return true;
}
} // namespace

namespace NestedMessageLoop
{
bool runUntil (const std::function<bool()>& finished)
{
    while (! finished())
        if (isQuitting() || ! runTurn())
            return false;
    return true;
}

int runModal (juce::Component& component)
{
    if (! component.isCurrentlyModal (false))
        component.enterModalState (true);
    // The component's end may be told after this returns (it is deleted while still modal, after
    // a quit): the callback owns what it writes.
    auto result = std::make_shared<std::optional<int>>();
    juce::ModalComponentManager::getInstance()->attachCallback (&component,
                                                                juce::ModalCallbackFunction::create ([result] (int r) { *result = r; }));
    runUntil ([&result] { return result->has_value(); });
    return result->value_or (0);
}
} // namespace NestedMessageLoop
