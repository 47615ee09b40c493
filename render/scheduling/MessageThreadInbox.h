// Hands items from any thread to a function on the message thread. A framework message listener
// is not safe to post to from several threads at once (its weak reference is made on first use),
// so posting threads only take a short lock and trigger an async update, which the framework
// allows from any thread; the message thread then takes everything posted so far in one turn.
// Items still queued when the inbox goes are dropped undelivered.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <vector>

namespace LRS
{
template <typename Item>
class MessageThreadInbox : private juce::AsyncUpdater
{
public:
    explicit MessageThreadInbox (std::function<void (Item&)> handler) : deliver (std::move (handler)) {}
    ~MessageThreadInbox() override { cancelPendingUpdate(); }

    // Any thread.
    void post (Item item)
    {
        {
            const std::scoped_lock sl (lock);
            items.push_back (std::move (item));
        }
        triggerAsyncUpdate();
    }

    // Message thread: hands over at once what was posted so far.
    void deliverPending()
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        std::vector<Item> taken;
        {
            const std::scoped_lock sl (lock);
            taken.swap (items);
        }
        for (auto& item : taken)
            deliver (item);
    }

    std::function<void (Item&)> deliver;
    std::mutex lock;
    std::vector<Item> items;
};
} // namespace LRS
