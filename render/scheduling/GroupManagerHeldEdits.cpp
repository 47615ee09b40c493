// A group manager's answer to the note events of one compound change (an edit of a selection,
// its undo, a script's run): what they ask to render again is gathered and done once it is whole.
#include "model/CompoundChange.h"
#include "model/NoteGroupNotesChanged.h"
#include "render/scheduling/GroupManager.h"

#include <algorithm>

namespace LRS
{
namespace
{
uint64_t noteEventWork = 0;
}

uint64_t GroupManager::getNoteEventWork() noexcept
{
    return noteEventWork;
}

// Notes that came or went may move the end; those moved are in the overlap span; an edit of a
// note in place restarts its span unless only what restarts nothing changed (rTone, rIntonation
// and dF0VbrMod).
void GroupManager::holdNoteEdits (const NoteGroup::EventNotesChanged& change)
{
    const auto spanOf = [] (const Note& note) { return std::pair (note.getOnset(), std::max (note.getOnset(), note.getEnd())); };
    const auto comesOrGoes = std::any_of (change.steps.begin(), change.steps.end(), [] (const auto& step) {
        return step.kind != NoteGroup::EventNotesChanged::StepKind::moved;
    });
    noteEventWork += change.size();
    if (comesOrGoes)
        holdNoteEdit (std::nullopt, true);
    if (const auto& overlaps = change.overlaps)
        holdNoteEdit (std::pair (overlaps->rangeStart, overlaps->rangeEnd), true);
    for (const auto& edit : change.edits)
    {
        auto changes = edit.finalizedChanges;
        changes.toneParamsChanged = false;
        if (edit.lyricsEdited || (edit.finalized && changes.any()))
            holdNoteEdit (spanOf (*edit.note), false);
    }
}

void GroupManager::holdNoteEdit (std::optional<std::pair<int64_t, int64_t>> stretch, bool endMayMove)
{
    if (stretch.has_value())
        heldStretches.push_back (*stretch);
    heldEndMayMove = heldEndMayMove || endMayMove;
    if (noteEditsHeld)
        return;
    noteEditsHeld = true;
    CompoundChange::whenWhole ([this, managerAlive = std::weak_ptr<bool> (alive)] {
        if (managerAlive.lock() != nullptr)
            applyHeldNoteEdits();
    });
}

void GroupManager::applyHeldNoteEdits()
{
    auto stretches = std::move (heldStretches);
    heldStretches.clear();
    const auto endMayMove = heldEndMayMove;
    heldEndMayMove = noteEditsHeld = false;

    auto* group = reference.getTarget();
    if (group == nullptr)
        return;
    if (endMayMove && reference.getOnset() + reference.getDuration() != endBlick)
        updateLength();
    if (stretches.empty())
        return;

    // The runs of touching notes, in order, in one pass.
    std::vector<std::pair<int64_t, int64_t>> runs;
    noteEventWork += (uint64_t) group->getNumNotes() + stretches.size();
    for (int i = 0, count = group->getNumNotes(); i < count; ++i)
    {
        const auto* note = group->getNote (i);
        const auto onset = note->getOnset(), end = std::max (onset, note->getEnd());
        if (runs.empty() || onset > runs.back().second)
            runs.emplace_back (onset, end);
        else
            runs.back().second = std::max (runs.back().second, end);
    }

    // Each stretch widened over the runs it meets, then merged.
    for (auto& [start, end] : stretches)
    {
        auto run = std::lower_bound (runs.begin(), runs.end(), start, [] (const auto& r, int64_t at) { return r.second < at; });
        for (; run != runs.end() && run->first <= end; ++run)
        {
            start = std::min (start, run->first);
            end = std::max (end, run->second);
        }
    }
    std::sort (stretches.begin(), stretches.end());
    std::vector<std::pair<int64_t, int64_t>> merged;
    for (const auto& stretch : stretches)
        if (! merged.empty() && stretch.first <= merged.back().second)
            merged.back().second = std::max (merged.back().second, stretch.second);
        else
            merged.push_back (stretch);

    const auto offset = reference.blickOffset;
    for (const auto& [start, end] : merged)
        invalidateWithMargin (secondsOf (start + offset), secondsOf (end + offset));
}
} // namespace LRS
