#include "ui/arrangement/NoteRangeMeasure.h"

#include <algorithm>

namespace
{
uint64_t notesScanned = 0;

template <typename Key>
void take (std::map<Key, int>& counts, Key key)
{
    if (const auto found = counts.find (key); found != counts.end() && --found->second == 0)
        counts.erase (found);
}
} // namespace

uint64_t NoteRangeMeasure::getNotesScanned() noexcept
{
    return notesScanned;
}

const NoteRangeMeasure::Range& NoteRangeMeasure::get()
{
    if (! scanned)
        scan();
    if (range.has_value())
        return *range;
    Range measured;
    if (! notesAtPitch.empty())
    {
        measured.highest = std::max (measured.highest, notesAtPitch.rbegin()->first);
        measured.lowest = std::min (measured.lowest, notesAtPitch.begin()->first);
        measured.mean = (int) (pitchSum / (int64_t) counts.size());
    }
    if (! notesEndingAt.empty())
        measured.end = std::max (measured.end, notesEndingAt.rbegin()->first);
    return range.emplace (measured);
}

void NoteRangeMeasure::notesChanged()
{
    scanned = false;
    range.reset();
}

void NoteRangeMeasure::scan()
{
    counts.clear();
    notesAtPitch.clear();
    notesEndingAt.clear();
    pitchSum = 0;
    range.reset();
    const auto numNotes = group.getNumNotes();
    counts.reserve ((size_t) numNotes);
    for (int i = 0; i < numNotes; ++i)
        count (*group.getNote (i));
    scanned = true;
    ++scans;
}

void NoteRangeMeasure::follow (const NoteGroup::EventNotesChanged& change)
{
    if (! scanned)
        return;
    if (change.size() > (size_t) group.getNumNotes())
        return notesChanged();

    range.reset();
    for (const auto& step : change.steps)
    {
        if (step.kind == NoteGroup::EventNotesChanged::StepKind::removed)
            forget (*step.note);
        else
            count (*step.note);
    }
    for (const auto& edit : change.edits)
        count (*edit.note);
}

void NoteRangeMeasure::count (const Note& note)
{
    ++notesScanned;
    // The times an edit gave, even while it is open: those are what its events name, and the
    // end of the edit, which leaves the times as they are, names no note that kept its place.
    const Counted now { note.pitch, note.onset + std::max<int64_t> (note.duration, 0) };
    const auto [counted, isNew] = counts.insert (&note, now);
    if (! isNew)
    {
        withdraw (*counted);
        *counted = now;
    }
    ++notesAtPitch[now.pitch];
    ++notesEndingAt[now.end];
    pitchSum += now.pitch;
}

void NoteRangeMeasure::forget (const Note& note)
{
    ++notesScanned;
    if (const auto* counted = counts.find (&note))
    {
        withdraw (*counted);
        counts.erase (&note);
    }
}

void NoteRangeMeasure::withdraw (const Counted& counted)
{
    take (notesAtPitch, counted.pitch);
    take (notesEndingAt, counted.end);
    pitchSum -= counted.pitch;
}
