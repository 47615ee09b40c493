/*
 * Turns note records into a pitch curve. setNotes cuts the notes into attack, sustain, release and
 * rest segments and then derives spline control points from them; the order matters, because the
 * points are read off the segments. generateBase later sums the points' quadratic basis functions
 * over a sample grid, and fillRests overwrites samples in rests when a rest extension is set.
 * Without it, rests stay at zero.
 */
#include "editing/PitchModel.h"
#include "editing/PitchModelMath.h"

#include <algorithm>

namespace
{
constexpr int64_t splineFinalRest = 705600000; // one quarter

// The quadratic B-spline basis function on the knots a <= b <= c <= d at u (Cox-de Boor);
// intervals of zero width contribute nothing.
double quadraticBasis (double u, double a, double b, double c, double d)
{
    const auto ratio = [] (double num, double den) { return den > 0.0 ? num / den : 0.0; };
    const auto n0 = [u] (double lo, double hi) { return lo <= u && u < hi ? 1.0 : 0.0; };
    const auto n1a = ratio (u - a, b - a) * n0 (a, b) + ratio (c - u, c - b) * n0 (b, c);
    const auto n1b = ratio (u - b, c - b) * n0 (b, c) + ratio (d - u, d - c) * n0 (c, d);
    // On knots 0, 1, 2, 3 at u = 1.5, n1a and n1b are both 0.5 and the result is 0.75 * 0.5 + 0.75
    // * 0.5 = 0.75.
    return ratio (u - a, c - a) * n1a + ratio (d - u, d - b) * n1b;
}
} // namespace

void SplinePitchModel::setNotes (const std::vector<NoteParameters>& records)
{
    PitchModel::setNotes (records);
    buildSegments();
    buildControlPoints();
}

void SplinePitchModel::buildSegments()
{
    segments.clear();
    const auto n = notes.size();
    if (n == 0)
        return;

    std::vector<int64_t> boundaries (n + 1);
    for (size_t i = 0; i < n; ++i)
    {
        auto b = notes[i].onset;
        // Only a boundary between two sung notes is shifted, and it stays between the neighbouring
        // onsets: with onsets 0, 100 and 200, an offset of -150 on the second gives 0 and one of
        // 150 gives 200.
        if (i > 0 && ! notes[i - 1].isRest && ! notes[i].isRest)
        {
            b = std::max (b + notes[i].tF0Offset, notes[i - 1].onset);
            if (i + 1 < n)
                b = std::min (b, notes[i + 1].onset);
        }
        boundaries[i] = b;
    }
    boundaries[n] = notes.back().onset + notes.back().duration;
    // Neighbouring shifts can cross, as with 180 followed by 150; raising the later one to 180
    // gives a zero length instead of a negative one.
    for (size_t i = 1; i <= n; ++i)
        boundaries[i] = std::max (boundaries[i], boundaries[i - 1]);

    for (size_t i = 0; i < n; ++i)
    {
        const auto& note = notes[i];
        const auto length = boundaries[i + 1] - boundaries[i];
        if (note.isRest)
        {
            segments.push_back ({ rest, 0.0, length, 0.0 });
            continue;
        }

        const auto attack = std::max (note.tF0Left, PitchModelMath::shortestTransition);
        const auto release = std::max (note.tF0Right, PitchModelMath::shortestTransition);
        const auto isFinal = i + 1 == n || notes[i + 1].isRest;
        const auto attackKind = i > 0 && ! notes[i - 1].isRest ? attackFromNote : attackAfterRest;
        const auto attackValue = attackKind == attackFromNote ? note.dF0Left : 0.333 * note.dF0Left;
        const auto releaseKind = isFinal ? releaseIntoRest : releaseIntoNote;
        const auto releaseValue = isFinal ? 0.333 * note.dF0Right : note.dF0Right;

        if (length - attack - release > 0)
        {
            segments.push_back ({ attackKind, note.pitch, attack, attackValue });
            segments.push_back ({ sustain, note.pitch, length - attack - release, 0.0 });
            segments.push_back ({ releaseKind, note.pitch, release, releaseValue });
        }
        else
        {
            // Too short for a sustain, so the length is shared in proportion: length 60 with
            // attack 60 and release 30 gives 40 and 20. The release takes the remainder, so
            // rounding loses nothing.
            const auto attackPart = length * attack / (attack + release);
            segments.push_back ({ attackKind, note.pitch, attackPart, attackValue });
            segments.push_back ({ releaseKind, note.pitch, length - attackPart, releaseValue });
        }
    }
    segments.push_back ({ rest, 0.0, splineFinalRest, 0.0 });

    int64_t time = 0;
    for (auto& segment : segments)
    {
        segment.start = time;
        time += segment.length;
        segment.end = time;
    }
}

// A point's influence spans its own time to that of the third point after it. Three points at one
// time therefore let the curve jump there, which is how a note begins and ends next to a rest;
// single points keep the transitions between notes smooth.
void SplinePitchModel::buildControlPoints()
{
    controlPoints.clear();
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const auto& g = segments[i];
        const auto s = g.start, f = g.end;
        const auto p = g.pitch, v = g.value;
        const auto* next = i + 1 < segments.size() ? &segments[i + 1] : nullptr;
        const auto closing = next == nullptr || next->kind == rest;
        const auto add = [this] (int64_t t, double value) { controlPoints.push_back ({ t, value }); };

        auto kind = g.kind;
        // These two kinds read the next segment's pitch and must not be used without one.
        if (next == nullptr && (kind == releaseIntoNote || kind == attackFromNote))
            kind = sustain;

        switch (kind)
        {
            case rest:
                add (s, 0.0), add (s, 0.0), add (s, 0.0), add (f, 0.0), add (f, 0.0);
                break;
            case attackAfterRest:
                add (s, p - v), add (s, p);
                if (closing)
                    add (s, p), add (f, p), add (f, p);
                else
                    add (s, next->pitch);
                break;
            case sustain:
                add (s, p);
                if (closing)
                    add (s, p), add (s, p), add (f, p), add (f, p);
                break;
            case releaseIntoNote:
            {
                // The size of the pitch step scales both deflections, up to one unit. From 60 to
                // 62 with v = 0.2 and a next value of 0.1, the points are 59.8 and 62.1; with
                // equal pitches c is 0 and neither deflection applies.
                const auto c = std::clamp (next->pitch - p, -1.0, 1.0);
                add (s, p - v * c), add (s + g.length / 4, next->pitch + c * next->value);
                break;
            }
            case attackFromNote:
                add (s, p), add (s + 3 * g.length / 4, next->pitch);
                break;
            case releaseIntoRest:
                // The curve reaches p - v at f; the two points at f only fill up the knots, their
                // own spans having no width.
                add (s, p - v), add (f, p), add (f, p);
                break;
            default:
                break;
        }
    }
}

std::vector<double> SplinePitchModel::generateBase (int64_t start, int64_t end, int count) const
{
    const Grid grid { start, end, count };
    std::vector<double> out ((size_t) juce::jmax (0, count), 0.0);
    if (! grid.isUsable() || controlPoints.size() < 4)
        return out;

    // Samples are evaluated half a step late, so knots fall on their nearest sample.
    const auto h = grid.step() / 2;
    for (size_t i = 0; i + 3 < controlPoints.size(); ++i)
    {
        const auto value = controlPoints[i].value;
        if (value == 0.0)
            continue;
        const auto a = (double) controlPoints[i].time, b = (double) controlPoints[i + 1].time;
        const auto c = (double) controlPoints[i + 2].time, d = (double) controlPoints[i + 3].time;
        const auto first = std::max<int64_t> (grid.sampleAt (controlPoints[i].time - h), 0);
        const auto last = std::min<int64_t> (grid.sampleAt (controlPoints[i + 3].time - h) + 1, count);
        for (auto k = first; k < last; ++k)
            out[(size_t) k] += value * quadraticBasis ((double) (grid.timeOf (k) + h), a, b, c, d);
    }

    if (restExtension > 0)
        fillRests (out, grid);
    return out;
}

void SplinePitchModel::fillRests (std::vector<double>& out, const Grid& grid) const
{
    const auto count = (int64_t) out.size();
    const auto reach = restExtension / grid.step();
    const auto level = [] (const Segment& s) { return s.pitch - s.value; };

    for (size_t r = 0; r < segments.size(); ++r)
    {
        const auto& rest = segments[r];
        if (rest.kind != SplinePitchModel::rest || rest.end <= grid.start || rest.start >= grid.end)
            continue;

        const auto* before = r > 0 ? &segments[r - 1] : nullptr;
        const auto* after = r + 1 < segments.size() ? &segments[r + 1] : nullptr;
        auto a = before != nullptr ? level (*before) : (after != nullptr ? level (*after) : 0.0);
        auto c = after != nullptr ? level (*after) : a;
        // A zero level means no note on that side, so the other side's level holds across the
        // rest.
        if (a == 0.0)
            a = c;
        if (c == 0.0)
            c = a;
        if (a == 0.0 && c == 0.0)
            continue;

        const auto P = grid.nearestSample (rest.start), Q = grid.nearestSample (rest.end);
        const auto D = Q - P;
        if (D <= 0)
            continue;
        for (auto i = std::max<int64_t> (P, 0); i < std::min (Q, count); ++i)
        {
            const auto k = i - P;
            // Only samples near the rest's ends are filled: with D = 100 and reach = 10, k covers
            // 0 to 9 and 90 to 99. A leading rest has no note before it and gets no start part.
            const auto nearEnd = Q - i <= reach;
            const auto nearStart = r > 0 && k < reach;
            if (! nearEnd && ! nearStart)
                continue;
            const auto w = D > 5 ? PitchModelMath::sigmoid ((double) k / (double) D - 0.5, 20.0, 1.0) : (double) k / (double) D;
            // Stored negative, which sets the rest's pitch apart from sung pitch: from 60 to 64
            // with D = 4, k = 1 gives w = 0.25 and -61.
            out[(size_t) i] = -(a + w * (c - a));
        }
    }
}
