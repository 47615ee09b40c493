/*
 * Keeps an ordered list of the selected notes and a lookup table of the same pointers in step, and
 * opens and closes the edits that a drag needs on those notes. Apart from dropNotes, changes to
 * the selection are announced through notifySelectionChanged, which a derived class supplies. A
 * drag starts with beginDrag, which opens the edits and copies the notes, and ends with
 * finishEdits. The copies are matched to the list by position, so the selection must keep its
 * order in between.
 */
#include "editing/NoteSelectable.h"
#include "model/NoteGroup.h"
#include "model/NoteSegmentIterator.h"
#include "model/CompoundChange.h"

#include <algorithm>
#include <set>

namespace
{
NoteGroup* groupOfNote (const Note* note)
{
    return note != nullptr ? dynamic_cast<NoteGroup*> (note->getParent()) : nullptr;
}

int indexOfNote (const Note* note)
{
    auto* group = groupOfNote (note);
    return group != nullptr ? group->getChildIndex (note) : -1;
}

// Closes the note's open edit with undo; false when it has none (the group counts open edits,
// so closing one that was never opened would unbalance it).
bool finishOpenNoteEdit (Note* note)
{
    auto* group = groupOfNote (note);
    if (group == nullptr || ! note->hasSnapshot())
        return false;
    group->finishNoteEdit (group->getChildIndex (note), -1, true);
    return true;
}
} // namespace

void NoteSelectable::selectNote (Note* note)
{
    if (note == nullptr || isNoteSelected (note))
        return;
    selectedNotes.push_back (note);
    noteSet.insert (note);
    notifySelectionChanged (std::make_unique<EventNoteSelection> (note, true, false));
}

bool NoteSelectable::unselectNote (Note* note, bool leaveEditOpen)
{
    if (! isNoteSelected (note))
        return false;
    countSteps (selectedNotes.size());
    // The note leaves the list and the table before its edit is closed, so whatever the closing
    // sets off already finds it unselected.
    selectedNotes.erase (std::remove (selectedNotes.begin(), selectedNotes.end(), note), selectedNotes.end());
    noteSet.erase (note);
    const auto finished = ! leaveEditOpen && finishOpenNoteEdit (note);
    notifySelectionChanged (std::make_unique<EventNoteSelection> (note, false, leaveEditOpen));
    return finished;
}

void NoteSelectable::dropNotes (const PointerTable<const Note*>& gone)
{
    std::erase_if (selectedNotes, [&gone] (const Note* note) { return gone.contains (note); });
    gone.forEach ([this] (const Note* note, auto) { noteSet.erase (note); });
}

bool NoteSelectable::clearNotes (bool finishEdits)
{
    const CompoundChange edit;
    bool finished = false;
    // The call stands left of the || so that it runs for each note; the other way round, the first
    // finished edit would short-circuit the rest and leave them open.
    if (finishEdits)
        for (auto* note : selectedNotes)
            finished = finishOpenNoteEdit (note) || finished;
    // A change of many notes may clear the selection once per note it touches: an empty one is
    // left as it is.
    if (! selectedNotes.empty())
    {
        countSteps (selectedNotes.size());
        selectedNotes.clear();
        noteSet.clear();
    }
    notifySelectionChanged (std::make_unique<EventClearNotes>());
    return finished;
}

void NoteSelectable::finishEdits()
{
    const CompoundChange edit;
    for (auto* note : selectedNotes)
        finishOpenNoteEdit (note);
    // The neighbour is not in the selection, so the loop above misses it. Forgetting it afterwards
    // lets the next resize choose another, since resizeDrag looks for one only while this is null.
    if (neighbourNote != nullptr)
        finishOpenNoteEdit (neighbourNote);
    neighbourNote = nullptr;
}

bool NoteSelectable::hasUnfinishedNoteEdits() const
{
    return std::any_of (selectedNotes.begin(), selectedNotes.end(), [] (const Note* n) { return n->hasSnapshot(); });
}

void NoteSelectable::selectNotesBetween (Note* target)
{
    auto* group = groupOfNote (target);
    if (selectedNotes.empty() || group == nullptr)
        return;

    auto start = std::numeric_limits<int64_t>::max();
    auto end = std::numeric_limits<int64_t>::min();
    std::set<int> indices;
    for (const auto* note : selectedNotes)
    {
        // A note of length 0 adds nothing to the range, but its index is still recorded below. If
        // the selection has no other kind, start stays above end and the function returns.
        if (note->getDuration() > 0)
        {
            start = std::min (start, note->getOnset());
            end = std::max (end, note->getEnd());
        }
        indices.insert (indexOfNote (note));
    }
    if (start >= end)
        return;

    start = std::min (start, target->getOnset());
    end = std::max (end, target->getEnd());

    // The range excludes its end, hence end - 1: a selection over [0, 100) and a target over [300,
    // 400) give [0, 400) and a look-up at 399. The walk stops at the segment after that one, or at
    // the group's end.
    auto last = NoteSegmentIterator::at (*group, end - 1);
    const auto stop = last == NoteSegmentIterator::end (*group) ? last : ++last;
    std::vector<Note*> toSelect;
    for (auto segment = NoteSegmentIterator::at (*group, start); segment != stop && segment != NoteSegmentIterator::end (*group); ++segment)
        if (! segment.isGap && indices.count (segment.index) == 0)
            toSelect.push_back (group->getNote (segment.index));
    for (auto* note : toSelect)
        selectNote (note);
}

void NoteSelectable::selectAdjacentNote (bool next)
{
    if (selectedNotes.empty())
        return;

    const Note* earliest = selectedNotes.front();
    const Note* latest = selectedNotes.front();
    for (const auto* note : selectedNotes)
    {
        if (note->getOnset() < earliest->getOnset())
            earliest = note;
        if (note->getOnset() > latest->getOnset())
            latest = note;
    }

    const auto* reference = next ? latest : earliest;
    auto* group = groupOfNote (reference);
    if (group == nullptr)
        return;
    // Past either end of the group there is nothing to move to; returning before clearNotes leaves
    // the selection as it was.
    const auto index = group->getChildIndex (reference) + (next ? 1 : -1);
    if (index < 0 || index >= group->getNumNotes())
        return;
    clearNotes (true);
    selectNote (group->getNote (index));
}

//==============================================================================
std::vector<Note*> NoteSelectable::getSelectedNotesSorted() const
{
    auto sorted = selectedNotes;
    std::stable_sort (sorted.begin(), sorted.end(), [] (const Note* a, const Note* b) {
        if (a->getOnset() != b->getOnset())
            return a->getOnset() < b->getOnset();
        return a->getDuration() < b->getDuration();
    });
    return sorted;
}

int NoteSelectable::takeSnapshot()
{
    noteSnapshot.clear();
    noteSnapshot.reserve (selectedNotes.size());
    for (const auto* note : selectedNotes)
        noteSnapshot.push_back (*note);
    return (int) noteSnapshot.size();
}

int NoteSelectable::beginDrag (bool zeroDurations)
{
    const CompoundChange edit;
    for (auto* note : selectedNotes)
        if (auto* group = groupOfNote (note))
        {
            // The edit opens before the length is zeroed, so the original length belongs to the
            // state before the edit. The snapshot comes last and holds length 0, from which
            // resizeDrag then grows the note.
            group->beginNoteEdit (group->getChildIndex (note));
            if (zeroDurations)
                note->duration = 0;
        }
    return takeSnapshot();
}
