/*
 * Both routes end in deliverNow, called directly or from handleMessage once the message loop hands
 * the wrapper back.
 */
#include "model/MessageRelaySingleton.h"

#include "model/CompoundChange.h"
#include "model/TopLevelMessageListener.h"

MessageRelaySingleton& MessageRelaySingleton::getInstance()
{
    static MessageRelaySingleton instance;
    return instance;
}

void MessageRelaySingleton::relay (ObjectPath path, std::unique_ptr<juce::Message> event, bool async)
{
    if (event == nullptr)
        return;

    if (async)
    {
        // The message queue takes ownership of the raw pointer.
        getInstance().postMessage (new MessageWithPath (std::move (path), std::move (event)));
        return;
    }

    deliverNow (path, *event);
}

void MessageRelaySingleton::deliverNow (const ObjectPath& path, const juce::Message& event)
{
    // Every listener hears the event before anything it set off in reaction settles.
    const CompoundChange delivery;
    TopLevelMessageListener::forEachListener ([&] (TopLevelMessageListener& listener) { listener.handleMessage (path, event); });
}

void MessageRelaySingleton::handleMessage (const juce::Message& message)
{
    if (auto* wrapped = dynamic_cast<const MessageWithPath*> (&message))
    {
        // Messages arrive const, so the cast is what lets the event be taken out of its wrapper.
        // It is freed once the listeners return, and handling the same wrapper again would find
        // null and deliver nothing.
        const std::unique_ptr<juce::Message> event (const_cast<MessageWithPath*> (wrapped)->event.release());
        if (event != nullptr)
            deliverNow (wrapped->path, *event);
    }
}
