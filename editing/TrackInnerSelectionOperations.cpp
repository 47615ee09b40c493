/*
 * Snaps the selected notes to the grid, counts their short silences and manages the takes of the
 * selection. generateTake and selectAdjacentTake share one path: the take lists of the selected
 * notes and groups are gathered, merged into one row of takes, and then switched to a single take
 * id. With nothing selected, that path falls back to the current reference's own list.
 */
#include "editing/TrackInnerSelectionState.h"
#include "model/NoteGroup.h"
#include "editing/viewmodels/CoordinateState.h"
#include "model/CompoundChange.h"

void TrackInnerSelectionState::snapSelectedNotesToGrid (const CoordinateState& coordinates)
{
    const CompoundChange edit;
    if (currentReference == nullptr)
        return;
    // Snapping works on times with the reference's offset added, while notes store times without
    // it, so the offset is subtracted again before the onset is set.
    const auto offset = currentReference->blickOffset;
    const auto step = Blicks::perQuarter / std::max (1, coordinates.getSnapDivision());
    // Loops over a copy, which stays valid if an edit changes the selection.
    for (auto* note : std::vector<Note*> (selectedNotes))
    {
        auto* group = dynamic_cast<NoteGroup*> (note->getParent());
        if (group == nullptr)
            continue;
        const auto index = group->getChildIndex (note);
        group->beginNoteEdit (index);
        // getOnset and getEnd answer the values the edit was opened with.
        const auto start = coordinates.snap (offset + note->getOnset());
        const auto end = coordinates.snap (offset + note->getEnd());
        // Keeps one grid step when both ends snap to the same line.
        note->duration = std::max (end - start, step);
        note->onset = start - offset;
        note->sendRepositionEvent();
        group->finishNoteEdit (index, -1, true);
    }
}

int TrackInnerSelectionState::countShortSilences (int64_t maximumGap) const
{
    int count = 0;
    for (const auto* note : selectedNotes)
    {
        const auto* group = dynamic_cast<const NoteGroup*> (note->getParent());
        const auto index = group != nullptr ? group->getChildIndex (note) : -1;
        if (index < 0 || index + 1 >= group->getNumNotes())
            continue;
        const auto gap = group->getNote (index + 1)->getOnset() - note->getEnd();
        // Negative gaps are overlaps and count too: with a maximum of 10, gaps of 5 and -3 count,
        // 0 and 12 do not.
        if (gap != 0 && gap <= maximumGap)
            ++count;
    }
    return count;
}

//==============================================================================
namespace
{
RetakeList& takesOf (Note& note, bool pitchTakes) { return pitchTakes ? note.pitchTakes : note.timbreTakes; }
} // namespace

// The take lists of the selected notes, then of every note of the selected references' groups.
std::vector<RetakeList*> TrackInnerSelectionState::gatherSelectedTakeLists (bool pitchTakes) const
{
    std::vector<RetakeList*> lists;
    for (auto* note : selectedNotes)
        lists.push_back (&takesOf (*note, pitchTakes));
    for (const auto* reference : selectedGroups)
        if (auto* group = reference->getTarget())
            for (int i = 0; i < group->getNumNotes(); ++i)
                lists.push_back (&takesOf (*group->getNote (i), pitchTakes));
    return lists;
}

std::vector<GroupedRetakables::TakeContext> TrackInnerSelectionState::collectSelectedRetakeLists (bool pitchTakes) const
{
    auto lists = gatherSelectedTakeLists (pitchTakes);
    if (lists.empty() && currentReference != nullptr)
        lists.push_back (pitchTakes ? &currentReference->pitchTakes : &currentReference->timbreTakes);
    return RetakeList::mergeTakeLists (lists);
}

void TrackInnerSelectionState::cropSelectedTakes (bool pitchTakes, bool keepLiked)
{
    // Works on the gathered lists directly, so with nothing selected the current reference's takes
    // are left alone.
    for (auto* list : gatherSelectedTakeLists (pitchTakes))
        list->removeTakes (true, keepLiked, true);
}

int32_t TrackInnerSelectionState::generateTake (bool pitchTakes)
{
    const auto merged = collectSelectedRetakeLists (pitchTakes);
    // Drawn from the merged takes, so that one id can name the new take in each list.
    const auto id = RetakeList::getNextTakeId (merged);
    for (auto* list : RetakeList::gatherTakeLists (merged))
    {
        RetakeList::Take take (id);
        if (const auto* active = list->getActiveTake())
            take.expr = active->expr;
        list->addTake (take, true);
        list->switchTake (id, true);
    }
    return id;
}

void TrackInnerSelectionState::selectAdjacentTake (bool pitchTakes, bool next)
{
    const auto merged = collectSelectedRetakeLists (pitchTakes);
    const auto lists = RetakeList::gatherTakeLists (merged);
    const auto count = (int) merged.size();

    // Lists can have different active takes, so next counts from the last active one and previous
    // from the first. With five takes and 1 and 3 active, next gives 4 and previous 0; with none
    // active they give 1 and 3. There is no wrap-around.
    int firstActive = -1, lastActive = -1;
    for (int i = 0; i < count; ++i)
        if (merged[(size_t) i].isActive)
        {
            if (firstActive < 0)
                firstActive = i;
            lastActive = i;
        }

    int target;
    if (next)
        target = lastActive < 0 ? 1 : lastActive + 1;
    else if (firstActive == 0)
        return;
    else
        target = firstActive < 0 ? count - 2 : firstActive - 1;

    if (target < 0 || target >= count)
        return;
    const auto& take = merged[(size_t) target].take;
    for (auto* list : lists)
    {
        // A list lacking the take has it added first, so that all lists can switch to the same id.
        if (list->findTake (take.id) == nullptr)
            list->addTake (take, true);
        list->switchTake (take.id, true);
    }
}
