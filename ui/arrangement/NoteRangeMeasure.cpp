/*
 * Keeps the pitch range, mean pitch and latest end of a group's notes up to date without reading
 * every note after each change. A scan records what each note contributed; follow then replaces or
 * withdraws single records, and get works the result out again only when it was dropped. The note
 * records, pitch counts and pitch sum must always change together, while the heap of ends may hold
 * outdated entries.
 */
#include "ui/arrangement/NoteRangeMeasure.h"

#include <algorithm>

namespace
{
uint64_t notesScanned = 0;

// A key is erased when its count reaches zero, so the map's first and last keys are the lowest and
// highest pitch in use.
void take (std::map<int, int>& counts, int key)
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
        // Range's default pitches take part, so the notes can only widen them.
        measured.highest = std::max (measured.highest, notesAtPitch.rbegin()->first);
        measured.lowest = std::min (measured.lowest, notesAtPitch.begin()->first);
        // Whole-number division: pitches 60, 61 and 64 sum to 185 and give 61.
        measured.mean = (int) (pitchSum / (int64_t) counts.size());
    }
    if (! counts.empty())
        measured.end = std::max (measured.end, latestEnd());
    return range.emplace (measured);
}

// Entries are checked against the records only when they reach the top. If a note's end went from
// 900 to 500, its 900 entry no longer matches and is popped, and the 500 entry counts.
int64_t NoteRangeMeasure::latestEnd()
{
    while (! ends.empty())
    {
        const auto [end, note] = ends.front();
        if (const auto* counted = counts.find (note); counted != nullptr && counted->end == end)
            return end;
        std::pop_heap (ends.begin(), ends.end());
        ends.pop_back();
    }
    return 0;
}

void NoteRangeMeasure::rebuildEnds()
{
    ends.clear();
    ends.reserve (counts.size());
    counts.forEach ([this] (const Note* note, const Counted& counted) { ends.emplace_back (counted.end, note); });
    std::make_heap (ends.begin(), ends.end());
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
    ends.clear();
    pitchSum = 0;
    range.reset();
    const auto numNotes = group.getNumNotes();
    counts.reserve ((size_t) numNotes);
    for (int i = 0; i < numNotes; ++i)
        count (*group.getNote (i));
    rebuildEnds();
    // Set last, because count leaves the heap alone while this is false.
    scanned = true;
    ++scans;
}

void NoteRangeMeasure::follow (const NoteGroup::EventNotesChanged& change)
{
    if (! scanned)
        return;
    // For a change larger than the group itself, a fresh scan at the next get is less work.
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
    // Counting a note again replaces its record, so one named by both a step and an edit still
    // counts once.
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
        // The old values have to leave the totals before the record is overwritten: a pitch going
        // from 60 to 64 raises the sum by 4.
        withdraw (*counted);
        *counted = now;
    }
    ++notesAtPitch[now.pitch];
    pitchSum += now.pitch;
    if (! scanned)
        return; // a scan makes the heap once it has counted every note
    ends.emplace_back (now.end, &note);
    std::push_heap (ends.begin(), ends.end());
    // Bounds the outdated entries: with 100 notes the heap is rebuilt once it exceeds 264.
    if (ends.size() > 2 * counts.size() + 64)
        rebuildEnds();
}

// Withdraws what was recorded, not what the note holds now, and ignores a note never counted. Its
// heap entry stays until latestEnd or a rebuild drops it.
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
    pitchSum -= counted.pitch;
}
