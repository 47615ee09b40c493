/*
 * Hands an event to the receivers in turn, raising each count before its call, so the count
 * includes the event in hand.
 */
#include "model/EventRoute.h"

void EventRoute::add (std::string name, Deliver deliver, Work work)
{
    jassert (work != nullptr);
    receivers.push_back ({ std::move (name), std::move (deliver), std::move (work) });
}

void EventRoute::deliver (const ObjectPath& path, const juce::Message& event)
{
    for (auto& receiver : receivers)
    {
        ++receiver.deliveries;
        receiver.deliver (path, event);
    }
}
