// Folds the note events of a project's groups (notes added, removed, moved, edited; overlap
// reports) into one NoteGroup::EventNotesChanged per group and change, sent through the group
// once the change is whole, while every note it names is still alive: a change of many notes
// reaches each listener as one event, which it answers in one pass. A lone edit outside any
// change is sent as soon as its own delivery ends. Message thread only, like the events.
#pragma once

#include "model/NoteGroupNotesChanged.h"
#include "model/PointerTable.h"

#include <functional>
#include <memory>
#include <vector>

class Project;

class NoteEventGatherer
{
public:
    // Hands a summary to its listeners; by default the group sends it, to every listener of the
    // document. A test that feeds one listener directly hands it to that one.
    using Send = std::function<void (NoteGroup& group, std::unique_ptr<NoteGroup::EventNotesChanged> summary)>;

    explicit NoteEventGatherer (Send send = {});
    ~NoteEventGatherer();

    // True when the event, its path relative to the project, is a note event of one of the
    // project's groups: it is folded into the group's summary, and the caller passes it on to
    // no listener. Anything else is left to the caller.
    bool gather (Project& project, const ObjectPath& path, const juce::Message& event);

    // Whether gather folds the event: a listener beside the gatherer leaves it to the summary.
    static bool isNoteEvent (const Project& project, const ObjectPath& path, const juce::Message& event);

    // The group has events gathered and not sent yet: its listeners have not heard of them.
    bool isGathering (const NoteGroup& group) const { return pendingIndex.contains (&group); }

    // Steps gathered so far by every gatherer: each step's serial is the count with it.
    static uint64_t getStepsGathered() noexcept;

    // Drops what was gathered: the project is closing, its listeners will not hear of it.
    void forget();

private:
    struct Pending;
    Pending& pendingFor (Project& project, NoteGroup& group);
    void sendGathered();

    Send send;
    std::vector<std::unique_ptr<Pending>> pending; // in the order the groups were first heard
    PointerTable<const NoteGroup*, size_t> pendingIndex;
    bool sendQueued = false;
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (NoteEventGatherer)
};
