// Point changes of a curve: adding, removing, lift/move/commit editing and thinning.
#include "model/Automation.h"

#include <algorithm>
#include <cmath>

// Changes a curve's points in three ways: directly by blick, by lifting, moving and committing
// them, and by thinning. The map may be shared with copies, so detachPoints comes before it is
// altered; a finished change then posts the blick range it affects and, when undoable, passes its
// points after and before to submitPointChange. During an edit the lifted points leave the
// committed map for pendingPoints, while previewPoints holds the combined curve that finishEdit
// later commits. Without a preceding beginEdit that lifted something, the other two edit calls do
// nothing. Thinning picks its points from a copied range and removes them together.
int Automation::addPoints (const PointList& list, bool undoable)
{
    detachPoints();
    PointList before;
    std::vector<int64_t> touched;
    int inserted = 0;

    for (const auto& [blick, rawValue] : list)
    {
        // Clamped before the comparison below, so a value beyond the range counts as unchanged
        // when the point already sits at that limit.
        const auto value = clampToRange (rawValue);
        const auto existing = points->find (blick);
        if (existing != points->end())
        {
            // An unchanged point is not recorded as touched; if no point is touched, there is
            // neither an event nor an undo action.
            if (existing->second == value)
                continue;
            before.emplace_back (blick, existing->second);
            existing->second = value;
        }
        else
        {
            points->emplace (blick, value);
            ++inserted;
        }
        touched.push_back (blick);
    }

    if (touched.empty())
        return 0;

    const auto [lowest, highest] = std::minmax_element (touched.begin(), touched.end());
    const auto lowestPoint = points->find (*lowest), highestPoint = points->find (*highest);
    // Values change as far as the neighbouring points that shape the curve. With points at 0, 100,
    // 200 and 300, adding one at 150 affects 100 to 200 when linear and 0 to 300 when cubic.
    // Without an earlier point the range starts at 0, without a later one it runs to the end of
    // time.
    const auto affectedStart = lowestPoint == points->begin() ? 0 : neighbourBefore (*points, lowestPoint);
    const auto affectedEnd = std::next (highestPoint) == points->end() ? endOfTime : neighbourAfter (*points, highestPoint);
    postDataModified (BlickRange::between (*lowest, *highest), BlickRange::between (affectedStart, affectedEnd));

    if (undoable)
    {
        PointList after;
        // Read back from the map, so the action holds the clamped values and not the ones passed
        // in.
        for (const auto blick : touched)
            after.emplace_back (blick, points->at (blick));
        submitPointChange (std::move (after), std::move (before));
    }
    return inserted;
}

// True only when a new point was inserted. Changing the value of a point already at the blick
// returns false, although the event and the undo action still happen.
bool Automation::addPoint (int64_t blick, float value, bool undoable)
{
    return addPoints ({ { blick, value } }, undoable) > 0;
}

int Automation::removePoints (const std::vector<int64_t>& blicks, bool undoable)
{
    if (blicks.empty() || points->empty())
        return 0;

    PointList matched;
    for (const auto blick : blicks)
        if (const auto it = points->find (blick); it != points->end())
            matched.emplace_back (*it);

    if (matched.empty())
        return 0;
    // Left until a match is certain, so a call that removes nothing does not copy a shared map.
    // The iterators below must come from the map as it is after this call.
    detachPoints();

    // Pairs compare by blick first, so these are the earliest and latest matched points whatever
    // the order of the request.
    const auto [lowest, highest] = std::minmax_element (matched.begin(), matched.end());
    const auto lowestPoint = points->find (lowest->first), highestPoint = points->find (highest->first);
    // The reach is measured while the points are still in the map, since the search for neighbours
    // starts from them.
    const auto affectedStart = lowestPoint == points->begin() ? 0 : neighbourBefore (*points, lowestPoint);
    const auto affectedEnd = std::next (highestPoint) == points->end() ? endOfTime : neighbourAfter (*points, highestPoint);
    const auto pointRange = BlickRange::between (lowest->first, highest->first);

    for (const auto& point : matched)
        points->erase (point.first);

    postDataModified (pointRange, BlickRange::between (affectedStart, affectedEnd));
    if (undoable)
        submitPointChange ({}, matched);
    return (int) matched.size();
}

bool Automation::removePoint (int64_t blick, bool undoable)
{
    return removePoints ({ blick }, undoable) > 0;
}

// Removes the points in the half-open range [from, to): a point exactly at the end stays. An empty
// or reversed range returns false.
bool Automation::removePointsInRange (int64_t from, int64_t to, bool undoable)
{
    detachPoints();
    const auto first = points->lower_bound (from), stop = points->lower_bound (to);
    if (from >= to || first == stop)
        return false;

    const auto lastRemoved = std::prev (stop);
    const auto affectedStart = first == points->begin() ? 0 : neighbourBefore (*points, first);
    const auto affectedEnd = stop == points->end() ? endOfTime : neighbourAfter (*points, lastRemoved);
    const auto pointRange = BlickRange::between (first->first, lastRemoved->first);
    // Copied out before the erase, which invalidates both iterators.
    const PointList removed (first, stop);

    points->erase (first, stop);
    postDataModified (pointRange, BlickRange::between (affectedStart, affectedEnd));
    if (undoable)
        submitPointChange ({}, removed);
    return true;
}

void Automation::removeAll (bool undoable)
{
    if (points->empty())
        return;
    detachPoints();

    if (undoable)
        submitPointChange ({}, PointList (points->begin(), points->end()));

    // Taken before the clear, as an empty map has no first or last point to read.
    const auto pointRange = BlickRange::between (points->begin()->first, points->rbegin()->first);
    points->clear();
    postDataModified (pointRange, BlickRange::between (0, endOfTime));
}

//==============================================================================
void Automation::beginEdit (const std::vector<int64_t>& blicks)
{
    detachPoints();
    // Copied before the points are lifted, so the preview still shows them in place and the
    // curve's values stay the same until the first move.
    previewPoints = *points;
    for (const auto& [blick, value] : pendingPoints)
        previewPoints[blick] = value;

    for (const auto blick : blicks)
        if (const auto it = points->find (blick); it != points->end())
        {
            pendingPoints[blick] = it->second;
            points->erase (it);
        }

    pendingOrigins = pendingPoints;
    // An empty preview makes evaluation fall back to the committed points, which is right when
    // nothing was lifted.
    if (pendingPoints.empty())
        previewPoints.clear();
}

// Offsets are totals from the origins, not steps since the last call. With a maximum of 1, a point
// at 0.9 moved by 0.3 stops at 1, and a later offset of 0 brings it back to 0.9.
void Automation::updatePendingEdit (int64_t blickOffset, float valueOffset)
{
    if (pendingPoints.empty())
        return;

    // Starts again from the committed points, so one that was covered by a moved point in the last
    // call reappears once that point moves on.
    previewPoints = *points;
    pendingPoints.clear();
    for (const auto& [blick, value] : pendingOrigins)
    {
        const auto moved = std::make_pair (blick + blickOffset, clampToRange (value + valueOffset));
        previewPoints[moved.first] = moved.second; // a moved point replaces a committed one it lands on
        pendingPoints[moved.first] = moved.second;
    }
    sendEvent (std::make_unique<EventDataModified>());
}

void Automation::finishEdit (bool undoable)
{
    if (pendingOrigins.empty())
        return;

    const auto& origins = pendingOrigins;
    const auto& moved = pendingPoints;
    const auto& kept = *points;
    BlickRange pointRange, affectedRange;

    if (moved.empty())
    {
        pointRange = affectedRange = BlickRange::between (origins.begin()->first, origins.rbegin()->first);
    }
    else
    {
        // The range spans both the old and the new places, because the curve changes where points
        // left as well as where they arrived.
        const auto d = std::min (moved.begin()->first, origins.begin()->first);
        const auto e = std::max (moved.rbegin()->first, origins.rbegin()->first);
        pointRange = BlickRange::between (d, e);

        int64_t start = 0;
        if (! kept.empty() && kept.begin()->first < moved.begin()->first)
        {
            // Finds the last kept point at or before the range, and one more for cubic. With kept
            // points at 0, 100 and 200 and the range starting at 150, the start is 100 when linear
            // and 0 when cubic.
            auto s = kept.upper_bound (d);
            if (s == kept.begin())
                start = kept.begin()->first;
            else
            {
                --s;
                if (interpolationMethod == cubic && s != kept.begin())
                    --s;
                start = s->first;
            }
        }

        // When the edit reached the curve's last point, values change up to the end of time.
        int64_t end = endOfTime;
        if (! kept.empty() && e < kept.rbegin()->first)
            end = std::max (e, neighbourAfter (kept, kept.lower_bound (e)));

        affectedRange = BlickRange::between (std::min (d, start), end);
    }

    if (undoable)
    {
        // Undo needs the lifted points at their origins and also the committed points that moved
        // ones landed on, which the commit replaces. This has to be gathered while the committed
        // map still holds them.
        PointList before (origins.begin(), origins.end());
        for (const auto& point : moved)
            if (const auto overwritten = kept.find (point.first); overwritten != kept.end())
                before.push_back (*overwritten);
        submitPointChange (PointList (moved.begin(), moved.end()), std::move (before));
    }

    // May give the curve a new map, after which the reference to the kept points no longer follows
    // it; everything that reads them stays above this line.
    detachPoints();
    *points = std::move (previewPoints);
    // Clearing the origins is what ends the edit, as isEditing tests them.
    pendingPoints.clear();
    pendingOrigins.clear();
    previewPoints.clear();
    postDataModified (pointRange, affectedRange);
}

//==============================================================================
std::vector<std::pair<int64_t, float>> Automation::rangeForThinning (int64_t from, int64_t to) const
{
    // Returns a copy, so the points can be erased later without disturbing the caller's list.
    if (from == to)
        return { points->begin(), points->end() };
    if (from > to)
        return {};
    return { points->lower_bound (from), points->lower_bound (to) };
}

// Expects the removed points in ascending order, since the first and last entries are taken as the
// bounds of the change.
bool Automation::removeThinnedPoints (const PointList& removed, bool undoable)
{
    if (removed.empty())
        return false;
    detachPoints();

    for (const auto& point : removed)
        points->erase (point.first);

    // Both searches find a point: the first and the last point of the range always remain.
    const auto firstAfter = points->upper_bound (removed.front().first);
    // The neighbours are sought from surviving points. If 10 is removed from 0, 10, 20 and 30 on a
    // linear curve, the searches find 20 and 0, and the affected range is 0 to 20.
    const auto lastBefore = std::prev (points->lower_bound (removed.back().first));
    postDataModified (BlickRange::between (removed.front().first, removed.back().first),
                      BlickRange::between (neighbourBefore (*points, firstAfter), neighbourAfter (*points, lastBefore)));

    if (undoable)
        submitPointChange ({}, removed);
    return true;
}

// Drops a point when the triangle it forms with the last kept point and the next point is small
// for the local envelope. A larger envelope, time tolerance or value range removes more.
bool Automation::simplify (int64_t from, int64_t to, bool undoable, double timeTolerance, double smoothing)
{
    const auto range = rangeForThinning (from, to);
    const auto n = range.size();
    if (n <= 2)
        return false;

    // An envelope of the distance from the default, smoothed forwards and then backwards.
    const auto info = getTypeInfo();
    const double def = info.defaultValue;
    std::vector<float> forward (n), envelope (n);
    forward[0] = (float) std::abs (range[0].second - def);
    // The smoothing factor is the weight of the new distance: at 0.25, distances of 0 and then 8
    // give 0 and 2. A factor of 1 turns the averaging off.
    for (size_t i = 1; i < n; ++i)
        forward[i] = (float) (smoothing * std::abs (range[i].second - def) + (1.0 - smoothing) * forward[i - 1]);

    envelope[n - 1] = forward[n - 1];
    for (size_t i = n - 1; i-- > 0;)
        envelope[i] = (float) (smoothing * std::abs (forward[i] - def) + (1.0 - smoothing) * envelope[i + 1]);

    // One hundredth of the value range, so that points can still be thinned where the envelope is
    // close to zero.
    const auto valueFloor = (info.maximum - info.minimum) / 100.0f;
    // The factor equals Blicks::perQuarter, so the time tolerance is given in quarter notes.
    const auto blickTolerance = timeTolerance * 705600000.0;

    PointList removed;
    auto lastKept = range[0];
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const auto [t1, y1] = lastKept;
        const auto [t2, y2] = range[i];
        const auto [t3, y3] = range[i + 1];
        // Area of the triangle through the three points. Blicks 0, 2 and 4 with values 0, 3 and 0
        // give 6; three points on one line give 0.
        const float area = std::abs ((float) (t3 - t1) * y2 - (float) (t2 - t1) * y3 - (float) (t3 - t2) * y1) * 0.5f;

        if ((double) std::max (envelope[i], valueFloor) * blickTolerance > (double) area)
            removed.push_back (range[i]);
        else
            lastKept = range[i];
    }
    return removeThinnedPoints (removed, undoable);
}

// Keeps the ends, then splits each chord at the point farthest from it until no point between
// deviates by more than the tolerance. The distance is to a straight line, whatever interpolation
// the curve uses.
bool Automation::simplifyByDeviation (int64_t from, int64_t to, bool undoable, double tolerance)
{
    const auto range = rangeForThinning (from, to);
    const auto n = range.size();
    if (n <= 2)
        return false;

    std::vector<bool> keep (n, false);
    keep.front() = keep.back() = true;

    // A list of open chords takes the place of recursion, so a long curve cannot exhaust the call
    // stack.
    std::vector<std::pair<size_t, size_t>> chords { { 0, n - 1 } };
    while (! chords.empty())
    {
        const auto [a, b] = chords.back();
        chords.pop_back();

        const auto [ta, ya] = range[a];
        const auto [tb, yb] = range[b];
        // Below any real distance, so the first point between the ends is always taken, even one
        // exactly on the chord.
        double largest = -1.0;
        size_t farthest = a;
        for (auto i = a + 1; i < b; ++i)
        {
            const auto [ti, yi] = range[i];
            // Vertical distance in value units: on a chord from (0, 0) to (10, 10), a point at (5,
            // 8) is 3 away. Blicks in the map are distinct, so the divisor is not zero.
            const auto distance = std::abs ((double) (ti - ta) / (double) (tb - ta) * ((double) yb - ya) + ya - yi);
            if (distance > largest)
            {
                largest = distance;
                farthest = i;
            }
        }

        // Neighbouring points have nothing between them and leave the farthest index at the start.
        // Without that test, a tolerance below -1 would push the same chord for ever.
        if (farthest != a && largest > tolerance)
        {
            keep[farthest] = true;
            chords.emplace_back (farthest, b);
            chords.emplace_back (a, farthest);
        }
    }

    PointList removed;
    for (size_t i = 0; i < n; ++i)
        if (! keep[i])
            removed.push_back (range[i]);
    return removeThinnedPoints (removed, undoable);
}
