#include "tools/testing/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace ql::testing
{
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        // Returns after one short slice of dispatching, so the condition is checked promptly.
        messageManager->runDispatchLoopUntil(1);
    }
    return true;
}

bool dispatchPostedMessages(int timeoutMs)
{
    // Posted messages are delivered in order: once this one has arrived, the earlier ones have.
    // The queue's reader hands them out until it is empty, so the loop returns only once those
    // posted while they were handled have arrived too.
    // Shared, as a call that gives up leaves it queued.
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([delivered] { delivered->store(true); });
    return runMessageLoopUntil([&delivered] { return delivered->load(); }, timeoutMs);
}

} // namespace ql::testing
