#include "model/NoteEventGatherer.h"

#include "model/CompoundChange.h"
#include "model/Project.h"
#include "model/Track.h"

#include <typeinfo>

namespace
{
uint64_t stepsGathered = 0;

// The note events a gatherer takes, told apart by their exact type (each is final): asked of
// every event of a change of many notes, by several listeners, where a chain of casts that fail
// would walk the class hierarchy at each.
enum class NoteEventKind
{
    other,
    addRemove,
    indexChange,
    attributeFinalize,
    overlapStatus,
    reposition,
    lyricsEdit,
    attributeEdit,
    instantModeSwitch
};

NoteEventKind kindOf (const juce::Message& event)
{
    const auto& type = typeid (event);
    if (type == typeid (Note::EventReposition))
        return NoteEventKind::reposition;
    if (type == typeid (NoteGroup::EventNoteAttributeFinalize))
        return NoteEventKind::attributeFinalize;
    if (type == typeid (NoteGroup::EventNoteIndexChange))
        return NoteEventKind::indexChange;
    if (type == typeid (NoteGroup::EventOverlapStatusUpdate))
        return NoteEventKind::overlapStatus;
    if (type == typeid (NoteGroup::EventAddRemoveNote))
        return NoteEventKind::addRemove;
    if (type == typeid (Note::EventLyricsEdit))
        return NoteEventKind::lyricsEdit;
    if (type == typeid (Note::EventAttributeEdit))
        return NoteEventKind::attributeEdit;
    if (type == typeid (Note::EventInstantModeSwitch))
        return NoteEventKind::instantModeSwitch;
    return NoteEventKind::other;
}

bool isGroupLevel (NoteEventKind kind)
{
    return kind == NoteEventKind::addRemove || kind == NoteEventKind::indexChange || kind == NoteEventKind::attributeFinalize
           || kind == NoteEventKind::overlapStatus;
}

NoteAttributeChanges joined (NoteAttributeChanges a, const NoteAttributeChanges& b)
{
    a.pitchParamsChanged = a.pitchParamsChanged || b.pitchParamsChanged;
    a.toneParamsChanged = a.toneParamsChanged || b.toneParamsChanged;
    a.timingChanged = a.timingChanged || b.timingChanged;
    a.phonemeArraysChanged = a.phonemeArraysChanged || b.phonemeArraysChanged;
    a.exprGroupChanged = a.exprGroupChanged || b.exprGroupChanged;
    a.languageChanged = a.languageChanged || b.languageChanged;
    return a;
}

// The group a note event names (a track's main group or a library group) and, for an event of
// one note, that note's index; null for any other event. Asked of every event of a change of
// many notes, it reads the path in place (level -1 is the top) rather than copying it.
NoteGroup* groupOf (const Project& project, const ObjectPath& path, NoteEventKind kind, int& noteIndex)
{
    if (kind == NoteEventKind::other)
        return nullptr;
    const auto groupLevel = isGroupLevel (kind);
    const auto levelsBelowGroup = groupLevel ? 0 : 1;
    // A note group is a library group of the project or the main group of one of its tracks:
    // what each child is follows from its kind, without a cast.
    NestedObject* object = const_cast<Project*> (&project);
    NoteGroup* group = nullptr;
    auto top = -1;
    while (group == nullptr && path.getNumLevels() + top + 1 > levelsBelowGroup && object != nullptr)
    {
        const auto inTrack = object != &project;
        const auto childKind = path.getKind (top);
        object = object->getChild (path.getIndex (top), childKind);
        --top;
        if (object == nullptr)
            return nullptr;
        if (inTrack ? childKind == Track::mainGroupKind : childKind == Project::libraryKind)
            group = static_cast<NoteGroup*> (object);
        else if (inTrack || childKind != Project::trackKind)
            return nullptr;
    }
    if (group == nullptr || path.getNumLevels() + top + 1 != levelsBelowGroup)
        return nullptr;
    if (! groupLevel && path.getKind (top) != NoteGroup::noteKind)
        return nullptr;
    noteIndex = groupLevel ? -1 : path.getIndex (top);
    return group;
}

// A group removed while the change was open has gone by now; its listeners heard it go.
bool holdsGroup (const Project& project, const NoteGroup* group)
{
    for (int t = 0; t < project.getNumTracks(); ++t)
        if (&project.getTrack (t)->mainGroup == group)
            return true;
    for (int g = 0; g < project.getNumNoteGroups(); ++g)
        if (project.getNoteGroup (g) == group)
            return true;
    return false;
}
} // namespace

struct NoteEventGatherer::Pending
{
    Project* project = nullptr;
    NoteGroup* group = nullptr;
    std::unique_ptr<NoteGroup::EventNotesChanged> summary = std::make_unique<NoteGroup::EventNotesChanged>();
    PointerTable<const Note*, size_t> editOf;
    PointerTable<const Note*> removed;
    // The notes of the overlap report are looked up again when a step moved them after it was
    // made, or when reports are joined.
    bool overlapNotesStale = false;

    NoteGroup::EventNotesChanged::Edit& editOfNote (Note& note)
    {
        const auto [index, isNew] = editOf.insert (&note, summary->edits.size());
        if (isNew)
        {
            NoteGroup::EventNotesChanged::Edit edit;
            edit.note = &note;
            summary->edits.push_back (edit);
        }
        return summary->edits[*index];
    }

    void addStep (NoteGroup::EventNotesChanged::StepKind kind, int32_t from, int32_t to, Note* note)
    {
        summary->steps.push_back ({ kind, from, to, note, ++stepsGathered });
        if (kind == NoteGroup::EventNotesChanged::StepKind::removed)
            removed.insert (note);
        overlapNotesStale = overlapNotesStale || summary->overlaps.has_value();
    }

    void addOverlaps (const NoteGroup::EventOverlapStatusUpdate& report)
    {
        auto& overlaps = summary->overlaps;
        if (! overlaps.has_value())
        {
            overlaps = { report.firstNote, report.lastNote, report.rangeStart, report.rangeEnd };
            return;
        }
        overlaps->rangeStart = std::min (overlaps->rangeStart, report.rangeStart);
        overlaps->rangeEnd = std::max (overlaps->rangeEnd, report.rangeEnd);
        overlapNotesStale = true;
    }

    std::unique_ptr<NoteGroup::EventNotesChanged> finish()
    {
        // Notes added and removed again in the change are named by its steps alone.
        std::erase_if (summary->edits, [this] (const auto& edit) { return removed.contains (edit.note); });
        if (auto& overlaps = summary->overlaps; overlaps.has_value() && overlapNotesStale)
        {
            // Wide enough for any of the reports joined: the note after a removal's range too.
            overlaps->firstNote = group->findFirstNoteIndexAt (overlaps->rangeStart, false);
            overlaps->lastNote = group->findLastNoteIndexAt (overlaps->rangeEnd - 1, true);
        }
        return std::move (summary);
    }
};

NoteEventGatherer::NoteEventGatherer (Send sender) : send (std::move (sender))
{
    if (send == nullptr)
        send = [] (NoteGroup& group, std::unique_ptr<NoteGroup::EventNotesChanged> summary) { group.sendEvent (std::move (summary)); };
}

uint64_t NoteEventGatherer::getStepsGathered() noexcept
{
    return stepsGathered;
}
NoteEventGatherer::~NoteEventGatherer() = default;

bool NoteEventGatherer::isNoteEvent (const Project& project, const ObjectPath& path, const juce::Message& event)
{
    int noteIndex = -1;
    return groupOf (project, path, kindOf (event), noteIndex) != nullptr;
}

bool NoteEventGatherer::gather (Project& project, const ObjectPath& path, const juce::Message& event)
{
    using StepKind = NoteGroup::EventNotesChanged::StepKind;
    int noteIndex = -1;
    const auto kind = kindOf (event);
    auto* group = groupOf (project, path, kind, noteIndex);
    if (group == nullptr)
        return false;

    auto& gathered = pendingFor (project, *group);
    if (kind == NoteEventKind::addRemove)
    {
        const auto& addRemove = static_cast<const NoteGroup::EventAddRemoveNote&> (event);
        if (addRemove.kind == NoteGroup::removed)
            gathered.addStep (StepKind::removed, addRemove.index, -1, static_cast<Note*> (const_cast<void*> (addRemove.removedNote)));
        else if (auto* note = group->getNote (addRemove.index))
            gathered.addStep (StepKind::added, -1, addRemove.index, note);
    }
    else if (kind == NoteEventKind::indexChange)
    {
        const auto& move = static_cast<const NoteGroup::EventNoteIndexChange&> (event);
        if (auto* note = group->getNote (move.newIndex))
            gathered.addStep (StepKind::moved, move.oldIndex, move.newIndex, note);
    }
    else if (kind == NoteEventKind::overlapStatus)
        gathered.addOverlaps (static_cast<const NoteGroup::EventOverlapStatusUpdate&> (event));
    else if (kind == NoteEventKind::attributeFinalize)
    {
        const auto& finalize = static_cast<const NoteGroup::EventNoteAttributeFinalize&> (event);
        if (auto* note = group->getNote (finalize.noteIndex))
        {
            auto& edit = gathered.editOfNote (*note);
            edit.finalized = true;
            edit.finalizedChanges = joined (edit.finalizedChanges, finalize.changes);
        }
    }
    else if (auto* note = group->getNote (noteIndex))
    {
        auto& edit = gathered.editOfNote (*note);
        edit.repositioned = edit.repositioned || kind == NoteEventKind::reposition;
        edit.lyricsEdited = edit.lyricsEdited || kind == NoteEventKind::lyricsEdit;
        edit.instantModeSwitched = edit.instantModeSwitched || kind == NoteEventKind::instantModeSwitch;
        if (kind == NoteEventKind::attributeEdit)
        {
            edit.attributesEdited = true;
            edit.attributeChanges = joined (edit.attributeChanges, static_cast<const Note::EventAttributeEdit&> (event).changes);
        }
    }

    if (! std::exchange (sendQueued, true))
        CompoundChange::whenWhole ([this, gathererAlive = std::weak_ptr<bool> (alive)] {
            if (gathererAlive.lock() != nullptr)
                sendGathered();
        });
    return true;
}

NoteEventGatherer::Pending& NoteEventGatherer::pendingFor (Project& project, NoteGroup& group)
{
    const auto [index, isNew] = pendingIndex.insert (&group, pending.size());
    if (isNew)
    {
        pending.push_back (std::make_unique<Pending>());
        pending.back()->project = &project;
        pending.back()->group = &group;
    }
    return *pending[*index];
}

// Listeners may change the document again in answer; what that gathers is sent after these.
void NoteEventGatherer::sendGathered()
{
    sendQueued = false;
    auto gathered = std::move (pending);
    pending.clear();
    pendingIndex.clear();
    for (auto& groupChange : gathered)
        if (holdsGroup (*groupChange->project, groupChange->group))
            send (*groupChange->group, groupChange->finish());
}

void NoteEventGatherer::forget()
{
    pending.clear();
    pendingIndex.clear();
}
