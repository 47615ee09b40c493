/*
 * Builds note and rest records for a tempo, lays them end to end and samples pitch curves from
 * them. makeRest and fromNote fill the records; setNotes must run before any sampling, because the
 * curves are placed by the onsets it computes. Vibrato and its modulation share one sampler, which
 * writes each sung note's span directly. The base curve instead adds up overlapping transitions,
 * one per record, and treats the rests only once the sum is complete. An unusable grid gives
 * zeros.
 */
#include "editing/PitchModel.h"
#include "editing/PitchModelMath.h"

#include "model/TimeAxis.h"

#include <algorithm>
#include <cmath>

PitchModel::NoteParameters PitchModel::NoteParameters::makeRest (int64_t duration, double pitch, double tempo)
{
    NoteParameters record;
    record.duration = duration;
    record.pitch = pitch;
    record.isRest = pitch == -1.0;
    // The default times are fixed in seconds, so their length in blicks grows with the tempo while
    // cycles per blick shrink: at 240 bpm tF0Left becomes 282240000 and fF0Vbr half its default.
    if (tempo != 120.0)
    {
        record.tF0Left = record.tF0Right = (int64_t) (141120000.0 * tempo / 120.0);
        record.tF0VbrStart = record.tF0VbrLeft = record.tF0VbrRight = (int64_t) (235200000.0 * tempo / 120.0);
        record.fF0Vbr = 120.0 / tempo * 3.5430839002267572e-09;
    }
    return record;
}

PitchModel::NoteParameters PitchModel::NoteParameters::fromNote (const Note& note, double tempo)
{
    return fromNote (note, note.attributes, tempo);
}

PitchModel::NoteParameters PitchModel::NoteParameters::fromNote (const Note& note, const NoteAttributes& a, double tempo)
{
    NoteParameters record;
    record.duration = note.duration;
    record.pitch = note.getPitchWithDetune();
    // Tested on the raw pitch, since the detune is already part of record.pitch and could move it
    // off -1.
    record.isRest = note.pitch == -1;

    const auto setTime = [tempo] (float value, int64_t& target) {
        if (NoteAttributes::isSet (value))
            target = PitchModelMath::secondsToBlicks (value, tempo);
    };
    const auto setValue = [] (float value, double& target) {
        if (NoteAttributes::isSet (value))
            target = value;
    };
    setTime (a.tF0Offset, record.tF0Offset);
    setTime (a.tF0Left, record.tF0Left);
    setTime (a.tF0Right, record.tF0Right);
    setTime (a.tF0VbrStart, record.tF0VbrStart);
    setTime (a.tF0VbrLeft, record.tF0VbrLeft);
    setTime (a.tF0VbrRight, record.tF0VbrRight);
    setValue (a.dF0Left, record.dF0Left);
    setValue (a.dF0Right, record.dF0Right);
    setValue (a.dF0Vbr, record.dF0Vbr);
    setValue (a.pF0Vbr, record.pF0Vbr);
    setValue (a.dF0VbrMod, record.dF0VbrMod);
    // Hertz times seconds per quarter, divided by blicks per quarter: 5 Hz at 120 bpm is 2.5
    // cycles per quarter, the same rate as the record's default.
    if (NoteAttributes::isSet (a.fF0Vbr))
        record.fF0Vbr = a.fF0Vbr * 60.0 / tempo / (double) Blicks::perQuarter;
    return record;
}

void PitchModel::setNotes (const std::vector<NoteParameters>& records)
{
    notes = records;
    int64_t onset = 0;
    for (auto& record : notes)
    {
        // Any onset already in the record is overwritten. Durations 100, 50 and 70 give onsets 0,
        // 100 and 150, so a silence needs a record of its own.
        record.onset = onset;
        onset += record.duration;
    }
}

int64_t PitchModel::shiftedEnd (size_t index) const
{
    const auto& note = notes[index];
    // The last record has no successor and ends unshifted. A positive offset on the next record
    // lengthens this note's span, a negative one shortens it.
    return note.onset + note.duration + (index + 1 < notes.size() ? notes[index + 1].tF0Offset : 0);
}

std::vector<double> PitchModel::sampleSungSpans (int64_t start, int64_t end, int count, const SpanStart& spanStartOf, const SpanValue& value) const
{
    const Grid grid { start, end, count };
    std::vector<double> out ((size_t) juce::jmax (0, count), 0.0);
    if (! grid.isUsable())
        return out;

    for (size_t j = 0; j < notes.size(); ++j)
    {
        const auto& note = notes[j];
        const auto spanStart = note.isRest ? -1 : spanStartOf (note);
        if (spanStart < 0)
            continue;
        const auto spanEnd = shiftedEnd (j);
        // Where spans overlap, the later note overwrites the earlier one. Flooring puts the first
        // sample at or just before the span: with 10 samples over 0 to 1000, a start of 250 gives
        // sample 2 at time 200, so tau is -50.
        for (auto k = std::max<int64_t> (grid.sampleAt (spanStart), 0); k < std::min<int64_t> (grid.sampleAt (spanEnd), count); ++k)
            out[(size_t) k] = value (note, (double) (spanEnd - spanStart), (double) (grid.timeOf (k) - spanStart));
    }
    return out;
}

std::vector<double> PitchModel::generateVibrato (int64_t start, int64_t end, int count) const
{
    const auto vibratoStart = [] (const NoteParameters& note) -> int64_t {
        const auto s = std::max<int64_t> (note.tF0VbrStart, 0);
        return note.duration > s ? note.onset + s : -1; // a note not longer than the delay has none
    };
    return sampleSungSpans (start, end, count, vibratoStart, [] (const NoteParameters& note, double length, double tau) {
        const auto left = (double) std::max (note.tF0VbrLeft, PitchModelMath::shortestVibratoFade);
        const auto right = (double) std::max (note.tF0VbrRight, PitchModelMath::shortestVibratoFade);
        // The smallest term wins, so short spans never reach full depth: with both fades 100 and a
        // length of 150, the peak is 0.75 at tau 75. The minimum fade lengths also keep the
        // divisors above zero.
        const auto envelope = std::min ({ 1.0, (length - tau) / right, tau / left });
        // dF0Vbr is the full swing from trough to crest, hence the half: 1.0 moves the pitch by
        // 0.5 semitones each way. The phase runs from the vibrato's start, not from the note's
        // onset.
        return std::sin (2.0 * tau * PitchModelMath::pi * note.fF0Vbr + note.pF0Vbr) * envelope * note.dF0Vbr * 0.5;
    });
}

std::vector<double> PitchModel::generateVibratoModulation (int64_t start, int64_t end, int count) const
{
    const auto onset = [] (const NoteParameters& note) { return note.onset; };
    return sampleSungSpans (start, end, count, onset, [] (const NoteParameters& note, double length, double tau) {
        const auto fade = (double) PitchModelMath::modulationFade;
        return note.dF0VbrMod * std::min ({ 1.0, (length - tau) / fade, tau / fade });
    });
}

// Each record j contributes one transition, from its own pitch to the next record's, drawn over
// both of their durations. Neighbouring transitions therefore overlap by one record and are
// cross-faded there. Negating and blanking the rests has to come last, since it works on the
// finished sum.
std::vector<double> SigmoidGaussianPitchModel::generateBase (int64_t start, int64_t end, int count) const
{
    const Grid grid { start, end, count };
    std::vector<double> out ((size_t) juce::jmax (0, count), 0.0);
    if (! grid.isUsable() || notes.empty())
        return out;

    const auto N = notes.size();
    const auto addAt = [&out, count] (int64_t index, double value) {
        if (index >= 0 && index < count)
            out[(size_t) index] += value;
    };

    for (size_t j = 0; j < N; ++j)
    {
        const auto& A = notes[j];
        const auto isLast = j + 1 == N;
        // The last record is paired with itself, which holds its pitch for one more duration past
        // its end.
        const auto& B = isLast ? A : notes[j + 1];
        const auto aEnd = A.onset + A.duration;

        const auto P = grid.nearestSample (A.onset), Q = grid.nearestSample (aEnd), R = grid.nearestSample (aEnd + B.duration);
        const auto n = std::max<int64_t> (0, Q - P), m = std::max<int64_t> (0, R - Q);
        // Only the span's samples on the grid are worked out ([lo, hi) of its n + m): a note of
        // hours costs what the grid holds, not what the note spans.
        const auto lo = std::clamp<int64_t> (-P, 0, n + m), hi = std::clamp<int64_t> ((int64_t) count - P, lo, n + m);
        std::vector<double> span ((size_t) (hi - lo), 0.0);
        const auto T = [&span, lo] (int64_t i) -> double& { return span[(size_t) (i - lo)]; };

        const auto f = std::max ((int64_t) std::floor (0.3 * (double) A.tF0Right), PitchModelMath::shortestTransition);
        int64_t e = 22050000, d = 0;
        double g = 0.0;
        if (! isLast)
        {
            g = B.dF0Left;
            d = -B.tF0Offset;
            e = std::max ((int64_t) std::floor (0.3 * (double) B.tF0Left), PitchModelMath::shortestTransition);
        }
        // Blicks from the transition point, which is the boundary moved by B's offset. d is
        // captured by reference: the line below uses the value set above, while the gaussians use
        // whatever the branches after it leave in d.
        const auto x = [&] (int64_t i) { return (double) (grid.timeOf (P + i) - aEnd + d); };

        // The line from this span's pitch to the next.
        if (A.isRest)
        {
            // The rest glides from the pitch before it to the pitch after it; a leading rest has
            // nothing before it and stays level at B's pitch. The factor 20 spreads the sigmoid's
            // whole range of -10 to 10 over the rest.
            const auto H = j == 0 ? B.pitch : notes[j - 1].pitch;
            for (auto i = lo; i < std::min (n, hi); ++i)
                T (i) = H + PitchModelMath::sigmoid ((double) i / (double) n - 0.5, 20.0, B.pitch - H);
            for (auto i = std::max (n, lo); i < hi; ++i)
                T (i) = B.pitch;
        }
        else if (! isLast && B.isRest)
        {
            // Looks past the rest to the record that follows. For a single rest between notes at
            // 60 and 64, this span and the next draw the same glide, 62 at its middle, so
            // cross-fading them leaves it unchanged.
            const auto Z = notes[std::min (j + 2, N - 1)].pitch;
            for (auto i = lo; i < std::min (n, hi); ++i)
                T (i) = A.pitch;
            for (auto i = std::max (n, lo); i < hi; ++i)
                T (i) = A.pitch + PitchModelMath::sigmoid ((double) (i - n) / (double) m - 0.5, 20.0, Z - A.pitch);
        }
        else
        {
            // The slope follows both notes' transition times. From 60 to 62 the curve passes 61 at
            // the transition point, and with default times it is flat beyond 282240000 blicks on
            // either side.
            for (auto i = lo; i < hi; ++i)
                T (i) = A.pitch + PitchModelMath::sigmoid (x (i), 3.0 / (double) (e + f), B.pitch - A.pitch);
        }

        // Dip or preparation before the transition point, overshoot after it.
        double Ia, Ga;
        // Next to a rest only one gaussian remains, and resetting d cancels the 1.5 widths built
        // into u and v, so that its centre lies on the note boundary itself. Between two notes d
        // stays as it was, and the centres lie 1.5 widths before and after the transition point.
        if (A.isRest)
        {
            Ia = 0.0;
            Ga = -g;
            d = (int64_t) std::floor (1.5 * (double) e);
        }
        else if (isLast || B.isRest)
        {
            Ia = -A.dF0Right;
            Ga = 0.0;
            d = (int64_t) std::floor (-1.5 * (double) f);
        }
        else if (B.pitch <= A.pitch)
        {
            // A falling or level step rises slightly first and then undershoots; the rising case
            // below mirrors both signs.
            Ia = A.dF0Right;
            Ga = -g;
        }
        else
        {
            Ia = -A.dF0Right;
            Ga = g;
        }
        for (auto i = lo; i < hi; ++i)
        {
            const auto u = (double) (int64_t) (1.5 * (double) f + x (i)) / (double) f;
            const auto v = (double) (int64_t) (x (i) - 1.5 * (double) e) / (double) e;
            T (i) += Ia * std::exp (-u * u / 2.0) + Ga * std::exp (-v * v / 2.0);
        }

        // Fade the transition in over this span and out over the next, so they sum to 1.
        for (auto i = lo; i < std::min (n, hi); ++i)
        {
            const auto t = (double) grid.timeOf (P + i);
            // A quarter of the way into A this transition weighs about 0.15 and the previous one
            // 0.85. The first record has no previous transition, so it takes full weight; a zero
            // duration must not reach the division.
            const auto weight = j == 0 || A.duration == 0 ? 1.0 : 0.5 + 0.5 * std::cos (PitchModelMath::pi * (t - (double) A.onset) / (double) A.duration + PitchModelMath::pi);
            addAt (P + i, weight * T (i));
        }
        for (auto i = std::max (n, lo) - n; i < hi - n; ++i)
        {
            const auto t = (double) grid.timeOf (Q + i);
            const auto weight = isLast || B.duration == 0 ? 1.0 : 0.5 + 0.5 * std::cos (PitchModelMath::pi * (t - (double) aEnd) / (double) B.duration);
            addAt (Q + i, weight * T (n + i));
        }
    }

    // Inside rests the curve carries a negated pitch near the notes and none further in.
    const auto L = restExtension / grid.step();
    for (const auto& record : notes)
    {
        if (! record.isRest)
            continue;
        const auto P = grid.nearestSample (record.onset), Q = grid.nearestSample (record.onset + record.duration);
        // A sample is blanked only when it is more than L from both ends. With L = 3, a rest on
        // samples 10 to 19 keeps negated values on 10 to 13 and 17 to 19 and is zero on 14 to 16.
        for (auto i = std::max<int64_t> (P, 0); i < std::min<int64_t> (Q, count); ++i)
            out[(size_t) i] = (i - P > L && Q - i > L) ? 0.0 : -out[(size_t) i];
    }
    const auto lastEnd = grid.nearestSample (notes.back().onset + notes.back().duration);
    // Time after the last record is treated as a rest with only a left end: with lastEnd 40 and L
    // = 3, samples 40 to 43 are negated and the others are zero.
    for (auto i = std::max<int64_t> (lastEnd, 0); i < count; ++i)
        out[(size_t) i] = i - lastEnd > L ? 0.0 : -out[(size_t) i];
    return out;
}
