/*
 * Answers, for one time, how strongly instant mode applies: 1 inside a note that uses it, 0 inside
 * one that does not, and a blend near their borders. Touching notes blend across the seam,
 * separated ones across the whole gap. It works on the published notes under a read hold.
 */
#include "model/NoteGroup.h"

#include "model/RaisedCosine.h"
#include "model/TimeAxis.h"

#include <algorithm>
#include <cmath>

namespace
{
double flagOf (const Note& note)
{
    return note.isInstantMode() ? 1.0 : 0.0;
}

} // namespace

float NoteGroup::getInstantModeWeightAt (int64_t t) const
{
    // Sampled once per pitch point while a render's input is assembled: one read hold and no
    // shared copies of the notes it looks at.
    const ReaderWriterLock::ScopedRead sr (lock);
    const auto count = (int) published->notes.size();
    if (count == 0)
        return 0.0f;

    const auto noteAt = [this, count] (int i) { return i >= 0 && i < count ? published->notes[(size_t) i].get() : nullptr; };
    const auto index = firstIndexAt (t, true);
    const auto* note = noteAt (index);
    if (note == nullptr)
        return 0.0f;

    const auto onset = note->getOnset(), end = note->getEnd();
    const auto flag = flagOf (*note);
    const auto* next = noteAt (index + 1);

    if (t >= onset - 1 && t < std::max (end, onset) + 1)
    {
        const auto* previous = noteAt (index - 1);
        // Only a neighbour that touches exactly counts; otherwise the note's own flag keeps that
        // side flat.
        const auto before = previous != nullptr && previous->getEnd() == onset ? flagOf (*previous) : flag;
        const auto after = next != nullptr && next->getOnset() == end ? flagOf (*next) : flag;

        const auto q = (double) Blicks::perQuarter;
        const auto x = (double) (t - onset) / q, length = (double) note->getDuration() / q;
        // Capped at half the note so its two ramps cannot overlap: a length of 0.1 quarters gives
        // 0.05.
        const auto halfWidth = std::min (0.125, length / 2.0);
        if (x < halfWidth)
        {
            const auto u = x / halfWidth;
            return (float) (before + (flag - before) * (u > -1.0 ? raisedCosine (0.5 + 0.5 * u) : 0.0));
        }
        if (x <= length - halfWidth)
            return (float) flag;
        const auto u = (x - (length - halfWidth)) / halfWidth;
        return (float) (flag + (after - flag) * (u < 2.0 ? raisedCosine (0.5 * u) : 1.0));
    }

    if (t < onset - 1 || next == nullptr)
        return (float) flag;

    // Across the gap to the next note.
    const auto gap = next->getOnset() - end;
    // In a gap of 400 blicks, 100 past the end gives phase 0.25; without a gap the next note's
    // flag applies at once.
    const auto phase = gap > 0 ? std::clamp ((double) (t - end) / (double) gap, 0.0, 1.0) : 1.0;
    return (float) (flag + (flagOf (*next) - flag) * raisedCosine (phase));
}
