/*
 * Builds a pitch curve in two layers: the pitch model's base line and vibrato, computed from note
 * records, and the document's curves, sampled on the same grid and added on top. prepare must run
 * first, after the range is set and again when notes change: it turns the group's segments into
 * records, sets the origin that sample times are measured from and clears the cached model curves.
 * generate then reads the document's curves afresh on each call, while snapshot stores those
 * samples with a clone of the model for later use. Both ways end in addDeviationAndVibrato, so
 * they share one arithmetic.
 */
#include "editing/PitchCurveBuilder.h"

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/NoteOverlapWindow.h"
#include "model/NoteSegmentIterator.h"
#include "model/Project.h"
#include "model/Track.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>

namespace PitchCurveBuilderReads
{
// An absent curve reads as 0, so callers need no null check of their own.
float valueOf (const Automation* curve, int64_t blick)
{
    return curve != nullptr ? curve->getValueAt (blick, curve->getInterpolationMethod()) : 0.0f;
}

// A curve read at every sample of an answer. Most curves have no points (or one): they hold one
// value, read once instead of looked up, row and all, at each sample.
class SampledCurve
{
public:
    // The single read at blick 0 is enough for a held curve, since every position gives the same
    // value. It counts as one lookup for any curve, and later reads of a held curve add none.
    SampledCurve (const Automation* c, uint64_t& lookupCount) : curve (holdsOneValue (c) ? nullptr : c), held (valueOf (c, 0)), lookups (lookupCount)
    {
        ++lookups;
    }

    bool isHeld() const noexcept { return curve == nullptr; }

    float at (int64_t blick) const
    {
        if (curve == nullptr)
            return held;
        ++lookups;
        return valueOf (curve, blick);
    }

private:
    // Without points being dragged, a curve of at most one point reads the same everywhere.
    static bool holdsOneValue (const Automation* c) { return c == nullptr || (c->getPoints().size() <= 1 && ! c->isEditing()); }

    const Automation* curve;
    float held;
    uint64_t& lookups;
};
} // namespace PitchCurveBuilderReads

using namespace PitchCurveBuilderReads;

// Only a reference to r is kept, so it must outlive the builder.
PitchCurveBuilder::PitchCurveBuilder (const NoteGroupReference& r, std::unique_ptr<PitchModel> m)
    : reference (r), model (m != nullptr ? std::move (m) : std::make_unique<SigmoidGaussianPitchModel> (Blicks::perQuarter))
{
}

// Collects the segments around the range in time order, with gaps as rests. Overlapped notes keep
// their note and are only flagged; prepare turns them into rests.
std::vector<PitchCurveBuilder::Segment> PitchCurveBuilder::segmentsAsPublished (int64_t from, int64_t to, NoteOverlapWindow& overlaps) const
{
    const auto& group = *reference.getTarget();

    // The walk begins and ends on sung notes: a rest the window cut would be a shorter rest to
    // the model, whose curve across a rest follows the whole rest and the notes either side, and
    // the curve would then depend on where the range ends. Overlapped notes are rests too.
    const auto groupBegin = NoteSegmentIterator::begin (group);
    auto first = NoteSegmentIterator::at (group, from);
    // One step back gives the model the neighbour before the range; the loop then goes on to a
    // sung note or the start of the group.
    if (first != groupBegin)
        --first;
    while (first != groupBegin && ! overlaps.isSung (first))
        --first;
    const auto groupEnd = NoteSegmentIterator::end (group);
    auto stop = NoteSegmentIterator::at (group, to);
    // A segment that begins before the end of the range is passed first, then two more. If
    // [90,110) holds to = 100, stop is the third segment after it, so that segment and the next
    // two are included.
    if (stop != groupEnd && stop.startBlick < to)
        ++stop;
    if (stop != groupEnd)
        ++stop;
    if (stop != groupEnd)
        ++stop;

    std::vector<Segment> segments;
    bool pastStop = false, lastSung = false;
    for (auto segment = first; segment != groupEnd; ++segment)
    {
        // Latched, because the iterator equals stop only once while the walk may have to go on. It
        // ends after the first sung segment at or beyond that point, or at the end of the group.
        pastStop = pastStop || segment == stop;
        if (pastStop && lastSung)
            break;
        lastSung = overlaps.isSung (segment);
        auto stretch = Segment::rest (segment.startBlick, segment.endBlick);
        if (! segment.isGap)
            if ((stretch.published = segment.getNote()) != nullptr)
            {
                stretch.note = &stretch.published->getOriginal();
                stretch.index = segment.index;
                stretch.overlapped = overlaps.isOverlapped (segment.index);
            }
        segments.push_back (std::move (stretch));
    }
    return segments;
}

// Rebuilds the stretch with the followed notes at their current onset and duration. The published
// rests and overlap flags no longer fit once a note has moved, so both are worked out again here.
std::vector<PitchCurveBuilder::Segment> PitchCurveBuilder::segmentsFollowingEdits (int64_t from, int64_t to, NoteOverlapWindow& overlaps) const
{
    const auto& group = *reference.getTarget();
    auto followed = followedEdits;
    std::sort (followed.begin(), followed.end());
    const auto isFollowed = [&followed] (const Note* note) { return std::binary_search (followed.begin(), followed.end(), note); };

    std::vector<Segment> notes;
    // Followed notes are matched by the group's own note at that index, not by the segment's
    // pointer, which leads to the published note's original.
    for (auto& segment : segmentsAsPublished (from, to, overlaps))
        if (segment.note != nullptr && ! isFollowed (group.getNote (segment.index)))
            notes.push_back (std::move (segment));
    for (const auto* note : followed)
    {
        // A negative duration is treated as zero length. Notes wholly outside the range are
        // skipped, while those that touch its edge stay.
        const auto onset = note->onset, end = std::max (onset, note->onset + note->duration);
        if (end < from || onset > to)
            continue;
        auto placed = Segment::rest (onset, end);
        placed.note = note;
        placed.index = group.getChildIndex (note);
        notes.push_back (std::move (placed));
    }
    std::sort (notes.begin(), notes.end(), [] (const Segment& a, const Segment& b) { return std::tie (a.start, a.end) < std::tie (b.start, b.end); });

    // Rests between the notes, and which notes lie over others, as the group would make them.
    std::vector<Segment> segments;
    // The furthest end so far, not just the previous note's end: with [0,100), [10,20) and
    // [50,60), the third note is overlapped by the first although the second ended at 20.
    auto reachBefore = std::numeric_limits<int64_t>::lowest();
    for (size_t k = 0; k < notes.size(); ++k)
    {
        auto& note = notes[k];
        // A note without length still occupies one blick for the overlap test. Notes that only
        // touch, such as [0,100) and [100,200), do not overlap.
        const auto reach = std::max (note.start + 1, note.end);
        note.overlapped = reachBefore > note.start || (k + 1 < notes.size() && notes[k + 1].start < reach);
        reachBefore = std::max (reachBefore, reach);
        // The previous note has already been moved from, but its start and end are plain integers
        // and remain readable.
        if (k > 0 && notes[k - 1].end < note.start)
            segments.push_back (Segment::rest (notes[k - 1].end, note.start));
        segments.push_back (std::move (note));
    }
    return segments;
}

// Gives the model a gapless list of notes and rests around the range. The cached curves belong to
// the old notes and are dropped first, even if the group turns out to be empty.
void PitchCurveBuilder::prepare (NoteOverlapWindow* given)
{
    base = {};
    vibrato = {};
    const auto* group = reference.getTarget();
    const auto* project = reference.getProject();
    if (group == nullptr || group->getNumNotes() == 0 || project == nullptr)
    {
        model->setNotes ({});
        return;
    }

    const auto offset = reference.blickOffset;
    const auto X = model->restExtension;
    // Absolute blicks become group blicks by taking off the offset. With a range of 1000 to 2000,
    // an extension of 500 and an offset of 200, the walk covers 300 to 2300. A reversed range
    // cannot put the end before the start.
    const auto from = rangeStart - X - offset;
    const auto to = std::max (std::max (rangeEnd + X, rangeStart - X) - offset, from);

    const auto defaults = reference.getDefaultNoteAttributes();
    std::optional<NoteOverlapWindow> ownOverlaps;
    auto& overlaps = given != nullptr ? *given : ownOverlaps.emplace (*group);
    std::vector<PitchModel::NoteParameters> records;
    auto runningEnd = std::numeric_limits<int64_t>::lowest();
    bool lastWasRest = false;
    for (const auto& segment : followedEdits.empty() ? segmentsAsPublished (from, to, overlaps) : segmentsFollowingEdits (from, to, overlaps))
    {
        // Time already covered is cut off so that nothing counts twice. Overlapped notes [0,100)
        // and [50,150) become a rest of 100 extended by 50, one rest of 150; a segment lying
        // wholly inside covered time is skipped.
        auto start = std::max (segment.start, runningEnd);
        if (segment.end < runningEnd)
            continue;
        runningEnd = std::max (runningEnd, segment.end);
        if (segment.end <= start)
            continue;

        // The absolute start of the first record. The model is asked for times relative to it, so
        // it has to be set along with the records.
        if (records.empty())
            origin = offset + start;
        // Tempo is looked up at absolute time, with 120 bpm where no mark is found. A merged rest
        // keeps the tempo of its first part.
        const auto* mark = project->getTimeAxis().getTempoMarkAt (offset + start);
        const auto tempo = mark != nullptr ? mark->bpm : 120.0;

        // Adjacent rests (gaps, and notes silenced by an overlap) are one rest: the model glides
        // across a rest from the note before it to the note after it.
        const auto isRest = segment.note == nullptr || segment.overlapped;
        const auto extendsRest = isRest && lastWasRest;
        lastWasRest = isRest;
        if (extendsRest)
        {
            records.back().duration += segment.end - start;
            continue;
        }
        if (isRest)
        {
            records.push_back (PitchModel::NoteParameters::makeRest (segment.end - start, -1.0, tempo));
            continue;
        }

        // Timing and pitch come from the segment's note, but attributes come from the live note
        // while the group has one at that index. The reference's defaults fill what is still
        // unset.
        const auto* live = group->getNote (segment.index);
        auto attributes = live != nullptr ? live->getMergedAttributes() : segment.note->attributes;
        attributes.inheritUnset (defaults);
        auto record = PitchModel::NoteParameters::fromNote (*segment.note, attributes, tempo);
        record.pitch += reference.pitchOffset;
        records.push_back (record);
    }
    model->setNotes (records);
}

std::vector<double> PitchCurveBuilder::generate (int64_t start, int64_t end, int count, bool withVibrato)
{
    if (count <= 0)
        return {};

    // The key is the exact range and count, so a repeated call, with or without vibrato, reuses
    // the base. The upper bound is clamped so that a reversed range reaches the model as an empty
    // one.
    if (! base.matches (start, end, count))
        base = { start, end, count, model->generateBase (start - origin, std::max (end - origin, start - origin), count) };
    // A copy, so that the cache keeps the plain base and deviation is not added twice on the next
    // call.
    auto curve = base.samples;

    if (reference.getTarget() == nullptr)
        return curve;

    if (withVibrato && ! vibrato.matches (start, end, count))
        vibrato = { start, end, count, model->generateVibrato (start - origin, std::max (end - origin, start - origin), count) };

    // The document is sampled completely before the curve is changed, so the test for silent
    // samples sees the untouched base.
    addDeviationAndVibrato (curve, sampleDocument (start, end, count, withVibrato, &curve), withVibrato ? &vibrato.samples : nullptr);
    return curve;
}

// Call after prepare, since the clone and the origin carry its result.
PitchCurveBuilder::Snapshot PitchCurveBuilder::snapshot (int64_t start, int64_t end, int count, bool withVibrato) const
{
    Snapshot taken;
    taken.model = model->clone();
    taken.start = start;
    taken.end = end;
    taken.origin = origin;
    taken.count = count;
    taken.withVibrato = withVibrato;
    taken.hasGroup = reference.getTarget() != nullptr;
    // No base curve exists yet to show where pitch is absent, so when the curves are not all held,
    // every grid position is sampled.
    if (count > 0 && taken.hasGroup)
        taken.samples = sampleDocument (start, end, count, withVibrato, nullptr);
    return taken;
}

// Nothing is cached here: each call computes the base and vibrato again. A default-constructed
// snapshot has no model and gives an empty curve.
std::vector<double> PitchCurveBuilder::Snapshot::generate() const
{
    if (count <= 0 || model == nullptr)
        return {};
    auto curve = model->generateBase (start - origin, std::max (end - origin, start - origin), count);
    if (! hasGroup)
        return curve;
    std::vector<double> vibrato;
    if (withVibrato)
        vibrato = model->generateVibrato (start - origin, std::max (end - origin, start - origin), count);
    addDeviationAndVibrato (curve, samples, withVibrato ? &vibrato : nullptr);
    return curve;
}

PitchCurveBuilder::DocumentSamples PitchCurveBuilder::sampleDocument (int64_t start, int64_t end, int count, bool withVibrato,
                                                                      const std::vector<double>* base) const
{
    DocumentSamples samples;
    const auto* group = reference.getTarget();
    if (group == nullptr || count <= 0)
        return samples;

    const auto offset = reference.blickOffset;
    const auto* track = reference.getTrack();
    // The track's main group contributes its curves to its other references. For the main
    // reference itself this stays null, or its curves would count twice.
    const auto* mainReference = track != nullptr && ! reference.isMain ? &track->mainRef : nullptr;
    const auto* mainGroup = mainReference != nullptr ? mainReference->getTarget() : nullptr;
    const SampledCurve deviation (group->getParameter ({ ParameterType::pitchDelta, {} }), curveLookups);
    const SampledCurve envelope (group->getParameter ({ ParameterType::vibratoEnv, {} }), curveLookups);
    const SampledCurve mainDeviation (mainGroup != nullptr ? mainGroup->getParameter ({ ParameterType::pitchDelta, {} }) : nullptr, curveLookups);
    const SampledCurve mainEnvelope (mainGroup != nullptr ? mainGroup->getParameter ({ ParameterType::vibratoEnv, {} }) : nullptr, curveLookups);
    const SampledCurve systemDelta (&reference.systemPitchDelta, curveLookups);
    const auto mainOffset = mainReference != nullptr ? mainReference->blickOffset : 0;

    // Without a system delta the instant-mode weight adds nothing: curves holding one value then
    // give one value at every sample.
    if (deviation.isHeld() && envelope.isHeld() && mainDeviation.isHeld() && mainEnvelope.isHeld()
        && systemDelta.isHeld() && systemDelta.at (0) == 0.0f)
    {
        samples.held = true;
        samples.heldCents = deviation.at (0);
        if (mainGroup != nullptr)
            samples.heldCents += mainDeviation.at (0);
        samples.heldEnvelope = envelope.at (0);
        if (mainGroup != nullptr)
            samples.heldEnvelope *= mainEnvelope.at (0);
        return samples;
    }

    samples.cents.assign ((size_t) count, 0.0);
    if (withVibrato)
        samples.envelope.assign ((size_t) count, 0.0);
    samplesWorked += (uint64_t) count;
    for (int k = 0; k < count; ++k)
    {
        // Samples without pitch keep the 0 they were assigned, which saves the lookups;
        // addDeviationAndVibrato skips the same samples.
        if (base != nullptr && (k >= (int) base->size() || (*base)[(size_t) k] == 0.0))
            continue;
        // Multiplying before dividing keeps the grid even: 0 to 10 in 4 samples gives 0, 2, 5 and
        // 7, where a step rounded first would give 0, 2, 4 and 6. The end itself is not sampled.
        const auto t = start + (int64_t) k * (end - start) / count;
        const auto g = t - offset;
        double cents = deviation.at (g);
        // The instant-mode weight looks the notes up: without a system delta it adds nothing.
        if (const auto system = systemDelta.at (g); system != 0.0f)
            cents += (double) system * group->getInstantModeWeightAt (g);
        // The main group has its own offset, so the same absolute time is a different position in
        // its curves.
        if (mainGroup != nullptr)
            cents += mainDeviation.at (t - mainOffset);
        samples.cents[(size_t) k] = cents;

        if (withVibrato)
        {
            auto env = (double) envelope.at (g);
            if (mainGroup != nullptr)
                env *= mainEnvelope.at (t - mainOffset);
            samples.envelope[(size_t) k] = env;
        }
    }
    return samples;
}

// Expects samples taken with vibrato whenever a vibrato curve is passed; otherwise the envelope
// has no entries to read.
void PitchCurveBuilder::addDeviationAndVibrato (std::vector<double>& curve, const DocumentSamples& samples, const std::vector<double>* vibrato)
{
    // Held samples leave the cents list empty, so its length must not limit the loop.
    const auto count = samples.held ? curve.size() : std::min (curve.size(), samples.cents.size());
    for (size_t k = 0; k < count; ++k)
    {
        auto& b = curve[k];
        if (b == 0.0)
            continue; // deviation and vibrato never make pitch in silence
        // The sign only marks a rest, so the shift acts on the magnitude: 50 cents turn 60 into
        // 60.5 and -60 into -60.5.
        b += (b > 0.0 ? 1.0 : -1.0) * samples.centsAt (k) / 100.0;

        // Tested again because the deviation may have brought the value to exactly 0, which then
        // means no pitch.
        if (vibrato != nullptr && b != 0.0)
        {
            const auto v = k < vibrato->size() ? (*vibrato)[k] : 0.0;
            b += (b > 0.0 ? 1.0 : -1.0) * v * samples.envelopeAt (k);
        }
    }
}
