// Switching notes into and out of instant mode: the user's pitch-deviation curve (the target
// group's "pitchDelta") and the system curve this reference holds are rewritten so that the
// pitch sung around the notes stays as it was, or is reset on request.
#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/RaisedCosine.h"
#include "model/TimeAxis.h"
#include "model/CompoundChange.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int64_t Q = Blicks::perQuarter;
constexpr int64_t sixteenth = Q / 4, thirtySecond = Q / 8, eighth = Q / 2;
// Rests up to this long give half of themselves to the transition; longer ones an eighth.
constexpr int64_t longestSharedRest = Q + 1;

// Times are blicks on the group's own axis, like note onsets. windowStart never lies after
// windowEnd, because whenever one bound is moved the other is clamped against it.
struct TransitionWindow
{
    // 1 where a neighbour touches or overlaps the note on that side, 0 at a rest and at the outer
    // side of the group's first or last note. Callers use the values directly as fade weights.
    double leftAdjacent = 0.0, rightAdjacent = 0.0;
    // One value serves both ends. A rest on the right overwrites what a rest on the left had set,
    // although windowStart was already derived from the left one.
    int64_t transition = 0;
    int64_t windowStart = 0, windowEnd = 0;
};

int64_t restTransition (int64_t rest)
{
    // Taking half a rest lets the windows of the two notes around it meet without overlapping.
    // Half a quarter of rest gives a sixteenth and two quarters give an eighth; near one quarter
    // both branches agree, so the length does not jump.
    return rest <= longestSharedRest ? rest / 2 : eighth;
}

// The stretch around note k whose pitch belongs to it.
TransitionWindow noteTransitionWindow (const NoteGroup& group, int k)
{
    // The index must be valid, as the note is dereferenced unchecked. Example: a quarter note at
    // 4Q, with the previous end at 3.5Q and the next onset at 5.25Q, gets the window 3.75Q to
    // 5.125Q and a final transition of Q/8.
    const auto& note = *group.getNote (k);
    const auto onset = note.getOnset(), end = note.getEnd(), duration = note.getDuration();

    TransitionWindow w;
    // This default holds towards touching neighbours. Both branches meet at a sixteenth, whose
    // half is a thirty-second.
    w.transition = duration < sixteenth ? duration / 2 : thirtySecond;
    w.windowStart = onset - w.transition;
    w.windowEnd = std::max (end + w.transition, w.windowStart);

    if (k == 0)
    {
        w.windowStart = onset - eighth;
        w.windowEnd = std::max (w.windowEnd, w.windowStart);
    }
    else if (const auto previousEnd = group.getNote (k - 1)->getEnd(); previousEnd >= onset)
        w.leftAdjacent = 1.0;
    else
    {
        w.transition = restTransition (onset - previousEnd);
        w.windowStart = onset - w.transition;
        w.windowEnd = std::max (w.windowEnd, w.windowStart);
    }

    if (k == group.getNumNotes() - 1)
    {
        w.windowEnd = end + eighth;
        w.windowStart = std::min (w.windowEnd, w.windowStart);
    }
    else if (const auto nextOnset = group.getNote (k + 1)->getOnset(); nextOnset > end)
    {
        w.transition = restTransition (nextOnset - end);
        w.windowEnd = end + w.transition;
        w.windowStart = std::min (w.windowEnd, w.windowStart);
    }
    else
        w.rightAdjacent = 1.0;
    return w;
}

// From 0 at -f to 1 at +f around the ramp's centre (h / f given).
double rampIn (double hOverF)
{
    return hOverF > -1.0 ? raisedCosine (0.5 * hOverF + 0.5) : 0.0;
}

// c before the note, d inside, e after, ramped over fadeQuarters at both ends.
double crossfadeWeight (int64_t position, int64_t length, double c, double d, double e, double fadeQuarters)
{
    // Capping the fade at half the length keeps the two ramps from overlapping. Both are centred
    // on the boundaries: with a quarter and a fade of 0.125, the weight is c up to -0.125, midway
    // between c and d at 0, and d from 0.125 on. A length of zero makes f zero, and the ramps
    // become steps, since the infinite quotients fall into the constant branches.
    const auto g = (double) length / Q, f = std::min (fadeQuarters, g / 2.0), h = (double) position / Q;
    if (h < f)
        return c + (d - c) * rampIn (h / f);
    if (h > g - f)
    {
        const auto hh = (h - (g - f)) / f;
        return d + (e - d) * (hh < 2.0 ? raisedCosine (0.5 * hh) : 1.0);
    }
    return d;
}

// c fading out from the start, 0 inside, d fading in at the end.
double edgeFadeWeight (int64_t position, int64_t length, double c, double d)
{
    // Fades reach at most 0.05 quarters to either side of each end. At position 0 the weight is c
    // / 2, and from the fade's length inwards it is 0, so c = d = 0 gives 0 everywhere.
    const auto g = (double) length / Q, f = std::min (g / 2.0, 0.05), h = (double) position / Q;
    if (h < f)
        return c * (1.0 - rampIn (h / f));
    if (h > g - f)
    {
        const auto hh = (h - (g - f)) / f;
        return hh < 2.0 ? d * raisedCosine (0.5 * hh) : d;
    }
    return 0.0;
}

float valueAt (const Automation& curve, int64_t blick)
{
    return curve.getValueAt (blick, curve.getInterpolationMethod());
}

// The curve's points in [from, to], both ends included.
void removeClosedRange (Automation& curve, int64_t from, int64_t to, bool undoable)
{
    curve.removePointsInRange (from, to + 1, undoable);
}

// Replaces [removeFrom, removeTo] by the points and two anchors that keep their old values,
// then thins between the anchors.
void rewriteUserCurve (Automation& user, int64_t removeFrom, int64_t removeTo, const Automation::PointList& points, int64_t anchorA, int64_t anchorB)
{
    // Both values must be read before the removal, which changes what the curve interpolates to at
    // the anchors.
    const auto valueA = valueAt (user, anchorA), valueB = valueAt (user, anchorB);
    removeClosedRange (user, removeFrom, removeTo, true);
    user.addPoints (points, true);
    user.addPoint (anchorA, valueA, true);
    user.addPoint (anchorB, valueB, true);
    user.simplifyByDeviation (anchorA, anchorB, true, 0.02);
}
} // namespace

//==============================================================================
void NoteGroupReference::clearSystemPitchOutsideNotes()
{
    auto* group = getTarget();
    const auto& points = systemPitchDelta.getPoints();
    const auto numNotes = group != nullptr ? group->getNumNotes() : 0;

    // The span must reach the later of the last curve point and the last note's end. Without a
    // target there are no notes to spare, so everything from time zero to the last point is
    // cleared.
    auto last = points.empty() ? (int64_t) 0 : points.rbegin()->first;
    if (numNotes > 0)
        last = std::max (last, group->getNote (numNotes - 1)->getEnd());
    if ((numNotes == 0 && points.empty()) || last <= 0)
        return;

    // Starts with the whole span and cuts out each note widened by a sixteenth at both ends. A
    // note from 2Q to 3Q in a span up to 5Q leaves 0 to 1.75Q and 3.25Q to 5Q.
    std::vector<std::pair<int64_t, int64_t>> ranges { { 0, last } };
    for (int i = 0; i < numNotes; ++i)
    {
        const auto& note = *group->getNote (i);
        const auto cutStart = note.getOnset() - sixteenth;
        const auto cutEnd = std::max (note.getEnd() + sixteenth, cutStart);

        std::vector<std::pair<int64_t, int64_t>> remaining;
        for (const auto& [a, b] : ranges)
        {
            if (cutEnd < a || cutStart > b)
                remaining.emplace_back (a, b);
            else
            {
                // A cut in the middle of a range leaves two pieces, one at its edge leaves one,
                // and a cut covering the range leaves none.
                if (a < cutStart)
                    remaining.emplace_back (a, cutStart);
                if (cutEnd < b)
                    remaining.emplace_back (cutEnd, b);
            }
        }
        ranges = std::move (remaining);
    }

    for (const auto& [a, b] : ranges)
    {
        // The zeros at both ends hold the emptied stretch at zero; without them the curve would
        // interpolate across it between the points kept around the neighbouring notes.
        removeClosedRange (systemPitchDelta, a, b, false);
        systemPitchDelta.addPoint (a, 0.0f, false);
        systemPitchDelta.addPoint (b, 0.0f, false);
    }
}

void NoteGroupReference::enterInstantMode (int k, bool resetPitch)
{
    auto* group = getTarget();
    auto* note = group != nullptr ? group->getNote (k) : nullptr;
    if (note == nullptr || note->isInstantMode())
        return;

    // Without a reset the user's curve stays untouched here; compensateSystemPitch later subtracts
    // the generated system pitch from it.
    if (resetPitch)
    {
        auto& user = *group->getParameter ({ ParameterType::pitchDelta, {} });
        const auto w = noteTransitionWindow (*group, k);
        // The anchors lie half a transition inside the window, so the removal takes their
        // surroundings too, and the curve is pinned to its old values there.
        const auto lo = w.windowStart + w.transition / 2;
        const auto hi = std::max (w.windowEnd - w.transition / 2, lo);

        // The user's deviation vanishes inside the note, surviving only towards touching notes.
        Automation::PointList faded;
        for (const auto& [t, v] : user.getPointsInRange (note->getOnset(), std::max (note->getEnd(), note->getOnset()), false))
            faded.emplace_back (t, (float) (edgeFadeWeight (t - lo, hi - lo, w.leftAdjacent, w.rightAdjacent) * v));
        rewriteUserCurve (user, w.windowStart, w.windowEnd, faded, lo, hi);
    }

    group->beginNoteEdit (k);
    note->setInstantMode (true);
    if (resetPitch)
    {
        // Reset inside the same edit bracket as the mode switch, so that both belong to one note
        // edit.
        note->attributes.resetPitchTransition();
        note->attributes.resetVibrato();
    }
    group->finishNoteEdit (k, -1, true);
}

void NoteGroupReference::leaveInstantMode (int k, bool resetPitch)
{
    auto* group = getTarget();
    auto* note = group != nullptr ? group->getNote (k) : nullptr;
    if (note == nullptr || ! note->isInstantMode())
        return;

    // Must come before the fold below, so that system pitch further than a sixteenth from the
    // notes is not carried into the user's curve.
    clearSystemPitchOutsideNotes();

    const auto onset = note->getOnset(), end = note->getEnd(), duration = note->getDuration();
    auto half = duration <= sixteenth - 1 ? duration / 2 : thirtySecond;
    auto windowStart = onset - half;
    auto windowEnd = std::max (std::max (end, onset) + half, windowStart);
    // The opposite sense of leftAdjacent and rightAdjacent: 1 at a rest or at the group's edge,
    // where the system pitch may be folded at full weight beyond the note, and 0 towards a
    // touching neighbour, which must keep its own pitch.
    double leftFree = 0.0, rightFree = 0.0;

    if (k == 0)
    {
        windowStart = onset - eighth;
        windowEnd = std::max (std::max (end, onset) + half, windowStart);
        leftFree = 1.0;
    }
    else if (const auto previousEnd = group->getNote (k - 1)->getEnd(); previousEnd < onset)
    {
        // As in noteTransitionWindow, half may be overwritten by the right-hand rest further down,
        // and that last value then sets the distance of both anchors.
        half = restTransition (onset - previousEnd);
        windowStart = onset - half;
        windowEnd = std::max (windowEnd, windowStart);
        leftFree = 1.0;
    }

    if (k == group->getNumNotes() - 1)
    {
        windowEnd = end + eighth;
        windowStart = std::min (windowEnd, windowStart);
        rightFree = 1.0;
    }
    else if (const auto nextOnset = group->getNote (k + 1)->getOnset(); nextOnset > end)
    {
        half = restTransition (nextOnset - end);
        windowEnd = end + half;
        windowStart = std::min (windowEnd, windowStart);
        rightFree = 1.0;
    }

    if (! resetPitch)
    {
        // The system pitch is folded into the user curve: fully inside the note, fading out
        // within an eighth of a quarter towards touching neighbours.
        auto& user = *group->getParameter ({ ParameterType::pitchDelta, {} });
        // With a touching left neighbour the weight is 0 an eighth of a quarter before the onset,
        // one half at the onset and 1 an eighth of a quarter after it; at a rest it stays 1
        // throughout. Notes shorter than a quarter of a quarter use half their length as the fade.
        const auto weight = [&] (int64_t p) { return crossfadeWeight (p - onset, duration, leftFree, 1.0, rightFree, 0.125); };

        Automation::PointList folded;
        // The sum is sampled at the points of both curves, so that no bend of either is lost. Both
        // loops need the user's curve as it was, hence the rewrite only follows them.
        for (const auto& [p, v] : user.getPointsInRange (onset, std::max (end, onset), false))
            folded.emplace_back (p, (float) (v + valueAt (systemPitchDelta, p) * weight (p)));
        for (const auto& [p, s] : systemPitchDelta.getPointsInRange (windowStart, windowEnd, false))
            folded.emplace_back (p, (float) (valueAt (user, p) + s * weight (p)));

        // The anchors lie outside the replaced window, so the user's curve beyond them keeps its
        // shape.
        const auto anchorA = windowStart - half / 2;
        rewriteUserCurve (user, windowStart, windowEnd, folded, anchorA, std::max (windowEnd + half / 2, anchorA));
    }

    group->beginNoteEdit (k);
    note->setInstantMode (false);
    // On a reset nothing is folded: the user's curve stays as it is and the system's note
    // attributes are dropped.
    if (resetPitch)
        note->systemAttributes.resetAll();
    group->finishNoteEdit (k, -1, true);
}

void NoteGroupReference::compensateSystemPitch (std::vector<int> noteIndices)
{
    auto* group = getTarget();
    if (group == nullptr)
        return;

    // The run search relies on ascending, unique indices. A duplicate would end a run and have its
    // note compensated twice.
    std::sort (noteIndices.begin(), noteIndices.end());
    noteIndices.erase (std::unique (noteIndices.begin(), noteIndices.end()), noteIndices.end());
    noteIndices.erase (std::remove_if (noteIndices.begin(), noteIndices.end(), [group] (int i) { return i < 0 || i >= group->getNumNotes(); }),
                       noteIndices.end());

    auto& user = *group->getParameter ({ ParameterType::pitchDelta, {} });
    for (size_t runStart = 0; runStart < noteIndices.size();)
    {
        // Consecutive notes are handled as one stretch, so that no fade falls between them: 2, 3,
        // 4, 7 gives the runs 2 to 4 and 7.
        auto runEnd = runStart;
        while (runEnd + 1 < noteIndices.size() && noteIndices[runEnd + 1] == noteIndices[runEnd] + 1)
            ++runEnd;
        const auto first = noteIndices[runStart], last = noteIndices[runEnd];
        runStart = runEnd + 1;

        // The first note's window supplies the left side and the last note's the right. Taking
        // minima and maxima over both keeps the bounds ordered even when the first note reaches
        // past the last.
        const auto a = noteTransitionWindow (*group, first), b = noteTransitionWindow (*group, last);
        const auto removeFrom = std::min (a.windowStart, b.windowStart);
        const auto removeTo = std::max ({ a.windowEnd, b.windowEnd, removeFrom });
        const auto lo = std::min (a.windowStart + a.transition / 2, b.windowStart + b.transition / 2);
        const auto hi = std::max ({ a.windowStart + a.transition / 2, a.windowEnd - a.transition / 2, b.windowEnd - b.transition / 2,
                                    b.windowStart + b.transition / 2, lo });
        const auto x = std::min (a.windowStart - a.transition / 2, b.windowStart - b.transition / 2);
        const auto y = std::max ({ a.windowEnd + a.transition / 2, a.windowStart - a.transition / 2, b.windowEnd + b.transition / 2,
                                   b.windowStart - b.transition / 2, x });

        // Inside the run the sum of user and system pitch stays the user's previous curve.
        Automation::PointList collected;
        for (int i = first; i <= last; ++i)
        {
            const auto& note = *group->getNote (i);
            const auto from = note.getOnset(), to = std::max (note.getEnd(), note.getOnset());
            // 1 inside the run, falling to 0 only towards a touching neighbour outside it. With a
            // user value of 30 and a system value of 50, the new point is -20 and the sum is 30
            // again.
            const auto keep = [&] (int64_t p) { return 1.0 - edgeFadeWeight (p - lo, hi - lo, a.leftAdjacent, b.rightAdjacent); };
            for (const auto& [p, s] : systemPitchDelta.getPointsInRange (from, to, false))
                collected.emplace_back (p, (float) (valueAt (user, p) - keep (p) * s));
            for (const auto& [p, v] : user.getPointsInRange (from, to, false))
                collected.emplace_back (p, (float) (v - keep (p) * valueAt (systemPitchDelta, p)));
        }
        // The loops append the two curves one after the other for each note, so the points are not
        // yet in time order.
        std::stable_sort (collected.begin(), collected.end(), [] (const auto& l, const auto& r) { return l.first < r.first; });
        rewriteUserCurve (user, removeFrom, removeTo, collected, x, y);
    }
}

void NoteGroupReference::foldSystemPitchIntoGroup (bool undoable)
{
    // Lives until the function returns, so it spans the curve rewrite and all the note edits.
    const CompoundChange edit;
    auto* group = getTarget();
    if (group == nullptr)
        return;

    clearSystemPitchOutsideNotes();
    auto& user = *group->getParameter ({ ParameterType::pitchDelta, {} });
    // Taken after the clearing, so they include its zero points. The system curve keeps its points
    // afterwards, so each further call would add it again.
    const auto userPoints = user.getAllPoints (false), systemPoints = systemPitchDelta.getAllPoints (false);

    Automation::PointList folded;
    for (const auto& [p, v] : userPoints)
        folded.emplace_back (p, valueAt (systemPitchDelta, p) + v);
    for (const auto& [p, s] : systemPoints)
        folded.emplace_back (p, valueAt (user, p) + s);
    int64_t last = 0;
    // The minimum stands in for an empty curve, so that the other one decides; a negative result
    // is raised to 0 for the simplification.
    if (! userPoints.empty() || ! systemPoints.empty())
        last = std::max (userPoints.empty() ? std::numeric_limits<int64_t>::min() : userPoints.back().first,
                         systemPoints.empty() ? std::numeric_limits<int64_t>::min() : systemPoints.back().first);

    user.removeAll (undoable);
    user.addPoints (folded, undoable);
    user.simplify (0, std::max (last, (int64_t) 0), undoable, 0.002, 0.05);

    for (int i = 0; i < group->getNumNotes(); ++i)
    {
        group->beginNoteEdit (i);
        auto* note = group->getNote (i);
        // The curve carries only the pitch deviation, so what the system holds as note attributes
        // is taken over separately, note by note.
        note->attributes.inheritUnset (note->systemAttributes);
        group->finishNoteEdit (i, i, undoable);
    }
}
