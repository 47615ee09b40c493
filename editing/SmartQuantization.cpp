/*
 * Snaps a chain of intervals to a grid by choosing all boundaries together. The selected notes and
 * the silences between them become segments; quantizeIntervals gives each one a row in a banded
 * table whose columns are grid steps, fills the table column by column, and traces the best path
 * back from the last interval's end. A score sums the squared shifts of starts, ends and lengths,
 * measured in quarters, and the grid penalties of the boundaries, so zero is the best possible.
 * Notes are written only after the search has succeeded.
 */
#include "editing/SmartQuantization.h"
#include "editing/NoteSelectable.h"
#include "model/Blicks.h"
#include "model/NoteGroup.h"
#include "model/CompoundChange.h"

#include <cmath>

namespace
{
constexpr float impossible = -1e10f;

float deviationOf (int64_t x) { return (float) (std::abs ((double) x) / (double) Blicks::perQuarter); }

// How simple a position is: 0 on quarters, growing penalties on finer subdivisions.
float gridScoreOf (int64_t t, float weight)
{
    // Half the weight, since an inner boundary is scored twice: as the end of one interval and as
    // the start of the next. With weight 1 an eighth costs 0.025 each time, 0.05 in all.
    const auto h = weight * 0.5f;
    const auto scaled = [h] (double factor) { return (float) ((double) h * factor); };
    if (t % Blicks::perQuarter == 0)
        return 0.0f;
    if (t % (Blicks::perQuarter / 2) == 0)
        return scaled (-0.05);
    if (t % (Blicks::perQuarter / 4) == 0)
        return scaled (-0.1);
    if (t % (Blicks::perQuarter / 8) == 0)
        return scaled (-0.2);
    if (t % (Blicks::perQuarter / 16) == 0)
        return scaled (-0.4);
    return scaled (-0.8);
}
} // namespace

BandedScoreTable::BandedScoreTable (const std::vector<Band>& b, float fillValue)
    : fill (fillValue), bands (b), scratch { fillValue, fillValue, -1 }
{
    rows.reserve (bands.size());
    for (const auto& band : bands)
        rows.emplace_back ((size_t) std::max (0, band.hi - band.lo), Cell { fill, fill, -1 });

    const auto columns = bands.empty() ? 0 : std::max (0, bands.back().hi);
    columnRows.assign ((size_t) columns, { 0, 0 });
    std::vector<bool> seen ((size_t) columns, false);
    for (int row = 0; row < (int) bands.size(); ++row)
        for (auto column = std::max (0, bands[(size_t) row].lo); column < std::min (bands[(size_t) row].hi, columns); ++column)
        {
            auto& range = columnRows[(size_t) column];
            if (! seen[(size_t) column])
                range.first = row;
            seen[(size_t) column] = true;
            range.second = row + 1;
        }
}

bool BandedScoreTable::hasCell (int column, int row) const noexcept
{
    return row >= 0 && row < (int) bands.size() && column >= bands[(size_t) row].lo && column < bands[(size_t) row].hi;
}

BandedScoreTable::Cell& BandedScoreTable::at (int column, int row)
{
    if (! hasCell (column, row))
    {
        // Refilled on each miss, so an earlier caller's write to it cannot leak into this read.
        scratch = { fill, fill, -1 };
        return scratch;
    }
    return rows[(size_t) row][(size_t) (column - bands[(size_t) row].lo)];
}

std::pair<int, int> BandedScoreTable::getRowRange (int column) const
{
    if (column < 0 || column >= getNumColumns())
        return { 0, 0 };
    return columnRows[(size_t) column];
}

//==============================================================================
bool SmartQuantization::quantizeIntervals (std::vector<std::pair<int64_t, int64_t>>& intervals, int64_t a, float weight)
{
    if (intervals.empty() || a <= 0)
        return false;

    // The first start is rounded to the nearest step and becomes column 0: with step 10, a start
    // of 27 gives (27 + 5) / 10 * 10 = 30.
    const auto M = ((intervals[0].first + a / 2) / a) * a;
    intervals[0].first = M;
    if (intervals[0].second < M)
        intervals[0].second = M;

    // U is the last end, in rounded steps from M. N, half a quarter in steps (16 for the 1/32
    // grid), limits how far bands and lengths may stray from the played values.
    const auto U = ((intervals.back().second - M) + a / 2) / a;
    const auto N = (Blicks::perQuarter / a) / 2;

    const auto K = (int) intervals.size() - 1;
    std::vector<int64_t> s (intervals.size()), e (intervals.size());
    std::vector<BandedScoreTable::Band> bands;
    for (size_t k = 0; k < intervals.size(); ++k)
    {
        s[k] = intervals[k].first - M;
        e[k] = std::max (intervals[k].second - M, s[k]);
        // For N = 16, an interval from step 40 to step 48 gets the band 24 to 64, cut at U. hi
        // never falls below lo, so a band can be empty but not inverted.
        const auto lo = std::max<int64_t> (0, s[k] / a - N);
        const auto hi = std::max (lo, std::min (U, e[k] / a + N));
        bands.push_back ({ (int32_t) lo, (int32_t) hi });
    }

    BandedScoreTable table (bands, impossible);
    const auto C = table.getNumColumns();

    // What does not change along a row or a column is computed once: the grid score of every
    // column boundary and, per row, the penalty of every allowed length.
    std::vector<float> gridScores ((size_t) C + 1);
    for (int j = 0; j <= C; ++j)
        gridScores[(size_t) j] = gridScoreOf (M + j * a, weight);
    std::vector<int64_t> shortest (intervals.size());
    std::vector<std::vector<float>> lengthPenalties (intervals.size());
    for (size_t k = 0; k < intervals.size(); ++k)
    {
        // An interval of 8 steps may become 1 to 23 steps long when N is 16; entry n of its
        // penalty list belongs to length shortest + n.
        const auto L = (e[k] - s[k]) / a;
        shortest[k] = std::max<int64_t> (1, L - N);
        for (auto d = shortest[k]; d <= L + N - 1; ++d)
        {
            const auto dev = deviationOf (d * a - (e[k] - s[k]));
            lengthPenalties[k].push_back (dev * dev);
        }
    }

    // Columns must go in ascending order: a start at column j reads the previous row's end score
    // from column j - 1.
    for (int j = 0; j < C; ++j)
    {
        const auto [firstRow, endRow] = table.getRowRange (j);
        for (int k = firstRow; k < std::min (endRow, K + 1); ++k)
        {
            // A row whose band misses the column has no cell to fill.
            if (! table.hasCell (j, k))
                continue;
            const auto ku = (size_t) k;
            const auto lo = table.getBand (k).lo;
            auto* cells = table.getRowCells (k);

            float start = impossible;
            // Only the first interval may start at column 0, and it may start nowhere else, which
            // pins the chain's start to M.
            if ((k == 0) == (j == 0))
            {
                const auto dev = deviationOf (j * a - s[ku]);
                start = -dev * dev * 0.5f + gridScores[(size_t) j];
                if (k > 0)
                    start += table.at (j - 1, k - 1).endScore;
            }
            cells[j - lo].startScore = start;

            // Lengths in ascending order: start columns from j down. Columns before the band
            // hold impossible starts, which can never be the best.
            float best = impossible;
            int32_t bestStart = -1;
            const auto& penalties = lengthPenalties[ku];
            for (size_t n = 0; n < penalties.size(); ++n)
            {
                const auto i = j - (shortest[ku] + (int64_t) n) + 1;
                if (i < lo)
                    break;
                const auto candidate = cells[i - lo].startScore - penalties[n];
                if (candidate > best)
                {
                    best = candidate;
                    bestStart = (int32_t) i;
                }
            }
            const auto dev = deviationOf ((j + 1) * a - e[ku]);
            cells[j - lo].endScore = best - dev * dev * 0.5f + gridScores[(size_t) j + 1];
            cells[j - lo].bestStart = bestStart;
        }
    }

    // An unreachable cell stays at impossible or below, as penalties only subtract from it, so the
    // limit of -1e9 separates it from real placements.
    const auto c = C - 1;
    if (C == 0 || ! table.hasCell (c, K) || table.at (c, K).endScore < -1e9f)
        return false;

    std::vector<int32_t> starts;
    auto b = table.at (c, K).bestStart;
    starts.push_back (b);
    // Starts come out last interval first: a bestStart of 6 means the previous row ended in column
    // 5, whose own bestStart may be 3, and so on down to 0.
    for (int row = K; b > 0 && row > 0; --row)
    {
        b = table.at (b - 1, row - 1).bestStart;
        starts.push_back (b);
    }

    intervals[(size_t) K].second = M + U * a;
    if (intervals[(size_t) K].second < intervals[(size_t) K].first)
        intervals[(size_t) K].first = intervals[(size_t) K].second;
    for (size_t t = 0; t < starts.size() && (int) t <= K; ++t)
    {
        const auto r = (size_t) K - t;
        const auto start = M + a * starts[t];
        intervals[r].first = start;
        if (intervals[r].second < start)
            intervals[r].second = start;
        if (r > 0)
        {
            // One boundary serves as this interval's start and the previous one's end, which keeps
            // the chain free of gaps and overlaps.
            intervals[r - 1].second = start;
            if (intervals[r - 1].first > start)
                intervals[r - 1].first = start;
        }
    }
    return true;
}

bool SmartQuantization::smartQuantizeSelectedNotes (NoteSelectable& selection, float simplicity)
{
    const CompoundChange edit;
    struct Segment
    {
        int64_t start, end;
        Note* note;
    };

    std::vector<Segment> segments;
    for (auto* note : selection.getSelectedNotesSorted())
    {
        const auto onset = note->getOnset();
        const auto end = std::max (note->getEnd(), onset);
        // A gap becomes a segment without a note: notes at 0 to 10 and 14 to 20 give three
        // segments. Overlapping notes get none between them; the search settles their shared
        // boundary.
        if (! segments.empty() && onset > segments.back().end)
            segments.push_back ({ segments.back().end, onset, nullptr });
        segments.push_back ({ onset, end, note });
    }
    // A quarter of silence on either side gives the outer notes room to move.
    const auto first = segments.empty() ? 0 : segments.front().start;
    const auto last = segments.empty() ? 0 : segments.back().end;
    segments.insert (segments.begin(), { first - Blicks::perQuarter, first, nullptr });
    segments.push_back ({ last, last + Blicks::perQuarter, nullptr });

    // Maps simplicities of -5, 0 and 5 to weights of 0.1, 1 and 10.
    const auto weight = (float) std::pow (10.0, (double) (simplicity / 5.0f));
    std::vector<std::pair<int64_t, int64_t>> intervals;
    for (const auto& segment : segments)
        intervals.emplace_back (segment.start, segment.end);
    if (! quantizeIntervals (intervals, gridStep, weight))
        return false;

    // The search changes the intervals' values but not their order or count, so intervals[i] still
    // belongs to segments[i].
    for (size_t i = 0; i < segments.size(); ++i)
    {
        auto* note = segments[i].note;
        auto* group = note != nullptr ? dynamic_cast<NoteGroup*> (note->getParent()) : nullptr;
        if (group == nullptr)
            continue;
        const auto index = group->getChildIndex (note);
        group->beginNoteEdit (index);
        note->onset = intervals[i].first;
        note->duration = intervals[i].second - intervals[i].first;
        note->sendRepositionEvent();
        group->finishNoteEdit (index, -1, true);
    }
    return true;
}
