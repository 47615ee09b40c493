// Receiver of model events. Listeners are served in priority order 2, 1, 0 and, within one
// priority, in order of registration; a listener is registered for its whole lifetime.
// Never construct or destroy a listener inside event delivery: registration waits for it.
#pragma once

#include "model/ObjectPath.h"

#include <juce_events/juce_events.h>

#include <functional>

class TopLevelMessageListener
{
public:
    explicit TopLevelMessageListener (int32_t priority);
    ~TopLevelMessageListener();

    // The path is this listener's own copy; it may consume it with ObjectPath::descend.
    virtual void handleMessage (ObjectPath path, const juce::Message& event) = 0;

    int32_t getPriority() const noexcept { return priority; }

    // Calls `visit` for every registered listener in delivery order, with the listener lock held
    // shared for the whole walk.
    static void forEachListener (const std::function<void (TopLevelMessageListener&)>& visit);

private:
    int32_t priority;

    JUCE_DECLARE_NON_COPYABLE (TopLevelMessageListener)
};
