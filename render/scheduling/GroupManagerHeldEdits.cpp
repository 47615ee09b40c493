// A group manager's answer to the note events of one compound change (an edit of a selection,
// its undo, a script's run): what they ask to render again is gathered and done once it is whole.
#include "model/CompoundChange.h"
#include "model/NoteGroupNotesChanged.h"
#include "model/NoteOverlapWindow.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/SkippedRestSearch.h"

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

int64_t GroupManager::restStartBefore (int64_t start, NoteOverlapWindow& overlaps) const
{
    // The default pitch glides across a rest from the last note sung before it into the next. An
    // engine skipping the rest still sings a tail into it after that note, over the glide's
    // start: an edit of the notes after such a rest changes that tail too. Across a shorter rest
    // the glide's change reaches the note before only below what is heard.
    const auto& group = *reference.getTarget();
    const auto groupBegin = NoteSegmentIterator::begin (group);
    auto segment = NoteSegmentIterator::at (group, start);
    bool skipped = false;
    while (segment != groupBegin)
    {
        --segment;
        ++noteEventWork;
        if (overlaps.isSung (segment))
            return skipped ? std::min (start, segment.endBlick) : start;
        skipped = skipped || isSkippedRest (segment, overlaps);
    }
    return start;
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

    // Each stretch widened over the runs of touching notes it meets, then merged: what a note
    // sings depends on the notes it touches, and so on along the run.
    noteEventWork += stretches.size();
    const auto widened = group->widenOverTouchingRuns (std::move (stretches));
    noteEventWork += widened.notesVisited;

    // The stretches come in rising order, so that one search finds the rests their reach ends
    // at; what they render again is joined where it overlaps.
    const auto offset = reference.blickOffset;
    auto rests = searchSkippedRests();
    NoteOverlapWindow overlaps (*group);
    std::optional<std::pair<double, double>> joined;
    for (const auto& [start, end] : widened.stretches)
    {
        const auto span = spanWithMargin (secondsOf (restStartBefore (start, overlaps) + offset), secondsOf (end + offset), rests);
        if (joined.has_value() && span.first <= joined->second)
        {
            joined->first = std::min (joined->first, span.first);
            joined->second = std::max (joined->second, span.second);
        }
        else
        {
            if (joined.has_value())
                invalidate (joined->first, joined->second);
            joined = span;
        }
    }
    noteEventWork += rests.getSegmentsWalked();
    if (joined.has_value())
        invalidate (joined->first, joined->second);
    unchangedSinceDump = false;
}
} // namespace LRS
