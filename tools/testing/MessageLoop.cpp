#include "tools/testing/MessageLoop.h"

#include <juce_events/juce_events.h>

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
} // namespace ql::testing
