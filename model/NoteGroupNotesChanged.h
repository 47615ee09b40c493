// What one change did to a group's notes, heard once the change is whole (at once after a lone
// edit): the notes that came, went or changed place, in the order they did; the notes still in
// the group that were edited, and how; the span over which overlaps may have changed. Every note
// it names is alive while it is heard, the removed ones too, so a listener may use them as
// identities; it reads the group as the change left it. Built by NoteEventGatherer.
#pragma once

#include "model/NoteGroup.h"

#include <optional>
#include <vector>

struct NoteGroup::EventNotesChanged : juce::Message
{
    enum class StepKind : uint8_t
    {
        added,
        removed,
        moved
    };

    // One change of the order, with the indices the step found and left: `from` is -1 for a note
    // added, `to` is -1 for a note removed. A listener that keeps a list in the group's note order
    // replays the steps in order; the indices of a later step count the earlier ones. A list
    // built from the group while the change settled (a view made for a track the change added)
    // holds the steps already: it skips those whose serial is at most
    // NoteEventGatherer::getStepsGathered() at the time it was built.
    struct Step
    {
        StepKind kind;
        int32_t from, to;
        Note* note;
        uint64_t serial;
    };

    // A note still in the group at the end of the change that its events named, once.
    struct Edit
    {
        Note* note = nullptr;
        bool repositioned = false;       // its times changed (a drag step, an edit replayed)
        bool lyricsEdited = false;       // lyric, phonemes, accent or singing type
        bool instantModeSwitched = false;
        bool attributesEdited = false;   // with what changed in `attributeChanges`
        NoteAttributeChanges attributeChanges;
        bool finalized = false;          // an edit of it ended in place, with `finalizedChanges`
        NoteAttributeChanges finalizedChanges;
    };

    // As EventOverlapStatusUpdate: overlaps may have changed inside the range, over these notes.
    struct Overlaps
    {
        int32_t firstNote, lastNote;
        int64_t rangeStart, rangeEnd;
    };

    std::vector<Step> steps;
    std::vector<Edit> edits;
    std::optional<Overlaps> overlaps;

    bool changesOrder() const noexcept { return ! steps.empty(); }
    // Notes a step or an edit names: what a listener's work may grow with.
    size_t size() const noexcept { return steps.size() + edits.size(); }
};
