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
    if (getNumNotes() == 0)
        return 0.0f;

    const auto index = findFirstNoteIndexAt (t, true);
    const auto note = readNote (index);
    if (note == nullptr)
        return 0.0f;

    const auto onset = note->getOnset(), end = note->getEnd();
    const auto flag = flagOf (*note);
    const auto next = readNote (index + 1);

    if (t >= onset - 1 && t < std::max (end, onset) + 1)
    {
        const auto previous = index > 0 ? readNote (index - 1) : nullptr;
        const auto before = previous != nullptr && previous->getEnd() == onset ? flagOf (*previous) : flag;
        const auto after = next != nullptr && next->getOnset() == end ? flagOf (*next) : flag;

        const auto q = (double) Blicks::perQuarter;
        const auto x = (double) (t - onset) / q, length = (double) note->getDuration() / q;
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
    const auto phase = gap > 0 ? std::clamp ((double) (t - end) / (double) gap, 0.0, 1.0) : 1.0;
    return (float) (flag + (flagOf (*next) - flag) * raisedCosine (phase));
}
