/*
 * Converts between blicks, seconds, quarters and measures over two lists of marks, tempo and
 * measure, each sorted by position with no position twice. Each mark also caches where it lies in
 * the other unit, so a conversion finds the governing mark by binary search and counts on from
 * there. Adding, editing or removing a mark refreshes the caches before the event goes out. The
 * load functions do not, so the caches must be refreshed after loading and before converting.
 */
#include "model/TimeAxis.h"

#include "model/TimeAxisActions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace
{
constexpr double defaultBpm = 120.0;
// Counts the marks visited by cache refreshes of all axes in the process. It is only a tally that
// orders no other data, so relaxed access is enough.
std::atomic<uint64_t> cacheWork { 0 };

double secondsAtDefaultTempo (int64_t blick)
{
    // At 120 beats per minute a quarter lasts 60 / 120 = 0.5 seconds.
    return (double) blick * 60.0 / defaultBpm / Blicks::perQuarter;
}

// Truncates toward zero, saturating where a double leaves the range of a blick.
int64_t truncateToBlick (double value)
{
    // Just below 2^63, about 9.22e18. Casting a double beyond the range of int64_t is undefined,
    // so such values are caught before the cast.
    constexpr auto limit = 9.2e18;
    if (std::isnan (value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<int64_t>::max();
    if (value <= -limit)
        return std::numeric_limits<int64_t>::min();
    return (int64_t) value;
}

int64_t measureLength (const MeasureMark& mark)
{
    // Multiplies before dividing, in 64 bits: 6/8 gives 6 wholes / 8, which is three quarters.
    return (int64_t) mark.numerator * Blicks::perWhole / mark.denominator;
}
} // namespace

bool TempoMark::isValid() const noexcept
{
    // The tempo is a divisor in the conversions, and a positive one keeps the marks' times
    // ascending, as the search by seconds needs.
    return std::isfinite (bpm) && bpm > 0.0;
}

TimeAxis::TimeAxis (const TimeAxis& other) : NestedObject (other)
{
    *this = other;
}

TimeAxis& TimeAxis::operator= (const TimeAxis& other)
{
    if (this != &other)
    {
        measureMarks = other.measureMarks;
        tempoMarks = other.tempoMarks;
        // The caches are computed afresh, so they fit the marks even if the other axis was not
        // refreshed after loading.
        updateTempoTimes();
        updateMeasurePositions();
    }
    return *this;
}

//==============================================================================
int TimeAxis::findTempoIndex (int64_t position) const
{
    // Only a mark exactly at the position counts; -1 otherwise. The search relies on the list
    // being sorted.
    const auto it = std::lower_bound (tempoMarks.begin(), tempoMarks.end(), position,
                                      [] (const TempoMark& m, int64_t p) { return m.position < p; });
    return it != tempoMarks.end() && it->position == position ? (int) (it - tempoMarks.begin()) : -1;
}

int TimeAxis::findMeasureIndex (int32_t measure) const
{
    const auto it = std::lower_bound (measureMarks.begin(), measureMarks.end(), measure,
                                      [] (const MeasureMark& m, int32_t p) { return m.position < p; });
    return it != measureMarks.end() && it->position == measure ? (int) (it - measureMarks.begin()) : -1;
}

int TimeAxis::addTempoMark (bool undoable, TempoMark mark)
{
    // A second mark at the same position is refused, so a position names one mark and the undo
    // actions can find it by that alone.
    if (! mark.isValid() || findTempoIndex (mark.position) >= 0)
        return -1;

    const auto it = std::upper_bound (tempoMarks.begin(), tempoMarks.end(), mark.position,
                                      [] (int64_t p, const TempoMark& m) { return p < m.position; });
    const auto index = (int) (it - tempoMarks.begin());
    tempoMarks.insert (it, mark);
    // Comes before the event, so that listeners who convert times already see the new tempo.
    updateTempoTimes();

    sendEvent (std::make_unique<EventTempoUpdate> (mark.position, markAdded, index, index));
    // Hands over the stored mark, with its cached time filled in, rather than the argument.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveTempoMark> (*this, index, false, tempoMarks[(size_t) index]));
    return index;
}

bool TimeAxis::editTempoMark (bool undoable, TempoMark mark)
{
    const auto index = findTempoIndex (mark.position);
    if (index < 0 || ! mark.isValid())
        return false;

    auto& stored = tempoMarks[(size_t) index];
    // Recorded first, while the stored mark still has the old tempo for undo.
    if (undoable)
        submitAction (std::make_unique<ActionEditTempoMark> (*this, stored, mark));

    // Only the tempo changes. The position is the key that found the mark, so moving a mark means
    // removing it and adding another.
    stored.bpm = mark.bpm;
    updateTempoTimes();
    sendEvent (std::make_unique<EventTempoUpdate> (mark.position, markEdited, index, index));
    return true;
}

bool TimeAxis::removeTempoMark (int64_t position, bool undoable)
{
    const auto index = findTempoIndex (position);
    if (index < 0)
        return false;

    // The action copies the mark, so it is made before the erase. The index sent with the event is
    // the place the mark had.
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveTempoMark> (*this, index, true, tempoMarks[(size_t) index]));

    tempoMarks.erase (tempoMarks.begin() + index);
    updateTempoTimes();
    sendEvent (std::make_unique<EventTempoUpdate> (position, markRemoved, index, index));
    return true;
}

// Works like addTempoMark, except that the position is a measure number; the place in blicks is
// worked out by updateMeasurePositions.
int TimeAxis::addMeasureMark (bool undoable, MeasureMark mark)
{
    if (! mark.isValid() || findMeasureIndex (mark.position) >= 0)
        return -1;

    const auto it = std::upper_bound (measureMarks.begin(), measureMarks.end(), mark.position,
                                      [] (int32_t p, const MeasureMark& m) { return p < m.position; });
    const auto index = (int) (it - measureMarks.begin());
    measureMarks.insert (it, mark);
    updateMeasurePositions();

    sendEvent (std::make_unique<EventMeasureMarkUpdate> (mark.position, markAdded, index, index));
    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveMeasureMark> (*this, index, false, measureMarks[(size_t) index]));
    return index;
}

bool TimeAxis::editMeasureMark (bool undoable, MeasureMark mark)
{
    const auto index = findMeasureIndex (mark.position);
    if (index < 0 || ! mark.isValid())
        return false;

    auto& stored = measureMarks[(size_t) index];
    if (undoable)
        submitAction (std::make_unique<ActionEditMeasureMark> (*this, stored, mark));

    // Marks after this one keep their measure numbers but move in blicks, which the refresh below
    // works out.
    stored.numerator = mark.numerator;
    stored.denominator = mark.denominator;
    updateMeasurePositions();
    sendEvent (std::make_unique<EventMeasureMarkUpdate> (mark.position, markEdited, index, index));
    return true;
}

bool TimeAxis::removeMeasureMark (int32_t measure, bool undoable)
{
    const auto index = findMeasureIndex (measure);
    if (index < 0)
        return false;

    if (undoable)
        submitAction (std::make_unique<ActionAddRemoveMeasureMark> (*this, index, true, measureMarks[(size_t) index]));

    measureMarks.erase (measureMarks.begin() + index);
    updateMeasurePositions();
    sendEvent (std::make_unique<EventMeasureMarkUpdate> (measure, markRemoved, index, index));
    return true;
}

bool TimeAxis::resetTempo (bool undoable, double bpm)
{
    TempoMark mark;
    mark.bpm = bpm;
    // Checked before anything is removed, so a tempo that is refused leaves the axis as it was.
    if (! mark.isValid())
        return false;

    // Each step is an ordinary edit with its own event and, if undoable, its own action: three
    // marks give three removals and one addition. Going from the back, no remaining mark changes
    // its index.
    while (! tempoMarks.empty())
        removeTempoMark (tempoMarks.back().position, undoable);
    addTempoMark (undoable, mark);
    return true;
}

bool TimeAxis::resetTimeSignature (int32_t numerator, int32_t denominator, bool undoable)
{
    MeasureMark mark;
    mark.numerator = numerator;
    mark.denominator = denominator;
    // As in resetTempo, a refused signature must not cost the existing marks.
    if (! mark.isValid())
        return false;

    while (! measureMarks.empty())
        removeMeasureMark (measureMarks.back().position, undoable);
    addMeasureMark (undoable, mark);
    return true;
}

// Inserts in order like addTempoMark but sends no event, records no undo and leaves the cached
// times alone. That spares a pass over the list for each mark loaded, but updateTempoTimes must
// follow before times are asked for.
bool TimeAxis::loadTempoMark (TempoMark mark)
{
    if (! mark.isValid() || findTempoIndex (mark.position) >= 0)
        return false;

    tempoMarks.insert (std::upper_bound (tempoMarks.begin(), tempoMarks.end(), mark.position,
                                         [] (int64_t p, const TempoMark& m) { return p < m.position; }),
                       mark);
    return true;
}

// The same for measure marks, with updateMeasurePositions to follow.
bool TimeAxis::loadMeasureMark (MeasureMark mark)
{
    if (! mark.isValid() || findMeasureIndex (mark.position) >= 0)
        return false;

    measureMarks.insert (std::upper_bound (measureMarks.begin(), measureMarks.end(), mark.position,
                                           [] (int32_t p, const MeasureMark& m) { return p < m.position; }),
                         mark);
    return true;
}

//==============================================================================
void TimeAxis::updateTempoTimes()
{
    cacheWork.fetch_add (tempoMarks.size(), std::memory_order_relaxed);
    // Each stretch is timed at the tempo of the mark before it, and the one before the first mark
    // at the default. With 60 bpm at quarter 4 and another mark at quarter 8, the first mark lies
    // at 4 * 60 / 120 = 2 seconds and the second at 2 + 4 * 60 / 60 = 6.
    int64_t previousPosition = 0;
    double previousBpm = defaultBpm;
    double sum = 0.0;

    for (auto& mark : tempoMarks)
    {
        sum += (double) (mark.position - previousPosition) * 60.0 / previousBpm / Blicks::perQuarter;
        mark.positionSeconds = sum;
        previousPosition = mark.position;
        previousBpm = mark.bpm;
    }
}

uint64_t TimeAxis::getCacheWork() noexcept
{
    return cacheWork.load (std::memory_order_relaxed);
}

void TimeAxis::updateMeasurePositions()
{
    cacheWork.fetch_add (measureMarks.size(), std::memory_order_relaxed);
    // Counts from measure 0 in 4/4 until the first mark. With 3/4 at measure 2 and another mark at
    // measure 6, the first lies at 2 wholes and the second at 2 + 4 * 3/4 = 5.
    int32_t previousMeasure = 0;
    int64_t previousNumerator = 4, previousDenominator = 4;
    int64_t sum = 0;

    for (auto& mark : measureMarks)
    {
        sum += (Blicks::perWhole / previousDenominator) * previousNumerator * (int64_t) (mark.position - previousMeasure);
        mark.positionBlick = sum;
        previousMeasure = mark.position;
        previousNumerator = mark.numerator;
        previousDenominator = mark.denominator;
    }
}

//==============================================================================
double TimeAxis::getSecondsFromBlick (int64_t blick) const
{
    // Before the first mark the default tempo holds, counted from blick 0, just as
    // updateTempoTimes counts it; the two must agree or time would jump at the mark.
    if (tempoMarks.empty() || blick < tempoMarks.front().position)
        return secondsAtDefaultTempo (blick);

    const TempoMark* mark = &tempoMarks.back();
    if (blick < mark->position)
    {
        // The last mark strictly before the blick governs; at a mark's own position, the one before.
        const auto it = std::lower_bound (tempoMarks.begin(), tempoMarks.end(), blick,
                                          [] (const TempoMark& m, int64_t b) { return m.position < b; });
        mark = it == tempoMarks.begin() ? &tempoMarks.front() : &*(it - 1);
    }
    // With 60 bpm at quarter 4, which lies at 2 seconds, quarter 6 gives 2 * 60 / 60 + 2 = 4
    // seconds. At a mark's own position the mark before gives the same time, because the cached
    // times were summed in the same way.
    return (double) (blick - mark->position) * 60.0 / mark->bpm / Blicks::perQuarter + mark->positionSeconds;
}

// The inverse of getSecondsFromBlick, choosing the mark by its cached seconds. The result is cut
// to a whole blick, so a round trip need not return exactly the same blick.
int64_t TimeAxis::getBlickFromSeconds (double seconds) const
{
    if (tempoMarks.empty() || seconds < tempoMarks.front().positionSeconds)
        return truncateToBlick (seconds * Blicks::perQuarter * defaultBpm / 60.0);

    const TempoMark* mark = &tempoMarks.back();
    if (seconds < mark->positionSeconds)
    {
        const auto it = std::lower_bound (tempoMarks.begin(), tempoMarks.end(), seconds,
                                          [] (const TempoMark& m, double s) { return m.positionSeconds < s; });
        mark = it == tempoMarks.begin() ? &tempoMarks.front() : &*(it - 1);
    }
    // Saturates like the truncation: a time far past the last mark stays at the end of the range.
    int64_t blick = 0;
    // A sum overflows only when both parts have the same sign, so the sign of the mark's position
    // tells which end of the range was passed.
    if (__builtin_add_overflow (truncateToBlick ((seconds - mark->positionSeconds) * Blicks::perQuarter * mark->bpm / 60.0), mark->position, &blick))
        return mark->position > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return blick;
}

std::pair<double, double> TimeAxis::getSecondsSpan (int64_t from, int64_t to) const
{
    const auto start = getSecondsFromBlick (from);
    // An end before the start gives an empty span at the start, never a negative one.
    return { start, std::max (start, getSecondsFromBlick (to)) };
}

std::pair<int64_t, int64_t> TimeAxis::getBlickSpan (double from, double to) const
{
    const auto start = getBlickFromSeconds (from);
    return { start, std::max (start, getBlickFromSeconds (to)) };
}

double TimeAxis::getSecondsFromQuarters (double quarters) const
{
    // Goes through whole blicks, so any fraction of a blick is dropped.
    return getSecondsFromBlick (truncateToBlick (quarters * Blicks::perQuarter));
}

double TimeAxis::getQuartersFromSeconds (double seconds) const
{
    return (double) getBlickFromSeconds (seconds) / Blicks::perQuarter;
}

// Unlike in the conversions, a mark governs from its own position on, and positions before the
// first mark get that first mark. The pointer leads into the list and holds only until the marks
// change.
const TempoMark* TimeAxis::getTempoMarkAt (int64_t blick) const
{
    if (tempoMarks.empty())
        return nullptr;

    const auto it = std::lower_bound (tempoMarks.begin(), tempoMarks.end(), blick,
                                      [] (const TempoMark& m, int64_t b) { return m.position < b; });
    if (it == tempoMarks.end())
        return &tempoMarks.back();
    if (it->position == blick || it == tempoMarks.begin())
        return &*it;
    return &*(it - 1);
}

int32_t TimeAxis::getMeasureAt (int64_t blick) const
{
    // Measure positions ascend with their measure numbers, so both lookups are binary searches.
    const auto after = std::upper_bound (measureMarks.begin(), measureMarks.end(), blick,
                                         [] (int64_t b, const MeasureMark& m) { return b < m.positionBlick; });
    if (after == measureMarks.begin())
        return 0;

    const auto& mark = *(after - 1);
    // The mark lies at or before the blick, so the division rounds down to whole measures. With
    // 3/4 at measure 2, 2 wholes in, a blick at 3.75 wholes gives 1.75 / 0.75, cut to 2, so
    // measure 4.
    return mark.position + (int32_t) ((blick - mark.positionBlick) / measureLength (mark));
}

// Gives the last mark at or before the measure, or the first mark for an earlier measure; null
// means there are no marks at all.
const MeasureMark* TimeAxis::getMeasureMarkAt (int32_t measure) const
{
    if (measureMarks.empty())
        return nullptr;

    const auto after = std::upper_bound (measureMarks.begin(), measureMarks.end(), measure,
                                         [] (int32_t m, const MeasureMark& mark) { return m < mark.position; });
    return after == measureMarks.begin() ? &measureMarks.front() : &*(after - 1);
}

// Gives a mark only if it stands exactly at this measure, unlike getMeasureMarkAt.
const MeasureMark* TimeAxis::findMeasureMark (int32_t measure) const
{
    const auto index = findMeasureIndex (measure);
    return index < 0 ? nullptr : &measureMarks[(size_t) index];
}

int64_t TimeAxis::getBlickFromMeasure (int32_t measure) const
{
    const auto* mark = getMeasureMarkAt (measure);
    if (mark == nullptr)
        return (int64_t) measure * Blicks::perWhole; // 4/4 from measure 0, as before any mark

    // With 3/4 at measure 2, 2 wholes in, measure 5 lies at 3 * 3/4 + 2 = 4.25 wholes.
    return (int64_t) (measure - mark->position) * measureLength (*mark) + mark->positionBlick;
}

//==============================================================================
bool TimeAxis::ActionAddRemoveTempoMark::doAdd()
{
    // The axis is looked up each time the action runs, and the action fails if it is gone. Passing
    // false keeps the replay from recording an action of its own.
    auto* axis = resolveTarget<TimeAxis>();
    return axis != nullptr && axis->addTempoMark (false, mark) >= 0;
}

bool TimeAxis::ActionAddRemoveTempoMark::doRemove()
{
    auto* axis = resolveTarget<TimeAxis>();
    // Finds the mark by its position, not by the index recorded with the action.
    return axis != nullptr && axis->removeTempoMark (mark.position, false);
}

bool TimeAxis::ActionAddRemoveMeasureMark::doAdd()
{
    auto* axis = resolveTarget<TimeAxis>();
    return axis != nullptr && axis->addMeasureMark (false, mark) >= 0;
}

bool TimeAxis::ActionAddRemoveMeasureMark::doRemove()
{
    auto* axis = resolveTarget<TimeAxis>();
    return axis != nullptr && axis->removeMeasureMark (mark.position, false);
}

bool TimeAxis::ActionEditTempoMark::apply (const TempoMark& mark) const
{
    auto* axis = resolveTarget<TimeAxis>();
    // The mark's position picks the stored mark, and the edit fails if none stands there.
    return axis != nullptr && axis->editTempoMark (false, mark);
}

bool TimeAxis::ActionEditMeasureMark::apply (const MeasureMark& mark) const
{
    auto* axis = resolveTarget<TimeAxis>();
    return axis != nullptr && axis->editMeasureMark (false, mark);
}
