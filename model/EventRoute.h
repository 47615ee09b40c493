// A fan-out of model events to named receivers, walked in the order they were added. Each
// receiver counts the events delivered to it and reports the work it has done, so that what a
// change costs every listener can be read from the route itself: a receiver added later is counted
// with the others. The notes of a group reach it as one NoteGroup::EventNotesChanged per change
// (NoteEventGatherer), never one event per note. Message thread only, like the events it carries.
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
    // A running total of what the receiver did in answer to events, in its own unit of cost:
    // notes or entries stepped over.
    using Work = std::function<uint64_t()>;
    // For a receiver that answers every event with a few steps and walks no notes: what it does
    // is bounded by its deliveries.
    static uint64_t noNotesWalked() { return 0; }

    struct Receiver
    {
        std::string name;
        Deliver deliver;
        Work work;
        uint64_t deliveries = 0;
    };

    void add (std::string name, Deliver deliver, Work work);
    void deliver (const ObjectPath& path, const juce::Message& event);

    const std::vector<Receiver>& getReceivers() const noexcept { return receivers; }

private:
    std::vector<Receiver> receivers;
};
