// A fan-out of model events to named receivers, walked in the order they were added. Each
// receiver counts the events delivered to it and may report the work it has done, so that what a
// change costs every listener can be read from the route itself: a receiver added later is counted
// with the others. Message thread only, like the events it carries.
#pragma once

#include "model/ObjectPath.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <string>
#include <vector>

class EventRoute
{
public:
    // The path is the receiver's own copy; it may consume it with ObjectPath::descend.
    using Deliver = std::function<void (ObjectPath path, const juce::Message& event)>;
    // A running total of what the receiver did in answer to events, in its own unit of cost.
    using Work = std::function<uint64_t()>;

    struct Receiver
    {
        std::string name;
        Deliver deliver;
        Work work; // empty when the receiver reports none
        uint64_t deliveries = 0;
    };

    void add (std::string name, Deliver deliver, Work work = {});
    void deliver (const ObjectPath& path, const juce::Message& event);

    const std::vector<Receiver>& getReceivers() const noexcept { return receivers; }

private:
    std::vector<Receiver> receivers;
};
