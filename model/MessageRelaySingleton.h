// Delivers model events to the top-level listeners: at once on the posting thread, or wrapped
// with their path and posted to the message thread for later delivery.
#pragma once

#include "model/ObjectPath.h"

#include <juce_events/juce_events.h>

#include <memory>

class MessageRelaySingleton final : public juce::MessageListener
{
public:
    // An event waiting in the message queue together with the path of its object. The wrapper
    // owns the event until delivery, so an event that is never delivered is still freed.
    class MessageWithPath final : public juce::Message
    {
    public:
        MessageWithPath (ObjectPath p, std::unique_ptr<juce::Message> e) : path (std::move (p)), event (std::move (e)) {}

        ObjectPath path;
        std::unique_ptr<juce::Message> event;
    };

    static void relay (ObjectPath path, std::unique_ptr<juce::Message> event, bool async);

    void handleMessage (const juce::Message& message) override;

private:
    MessageRelaySingleton() = default;
    static MessageRelaySingleton& getInstance();
    static void deliverNow (const ObjectPath& path, const juce::Message& event);
};
