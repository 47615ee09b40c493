// The generating half of the automatic pitch generator: partitions of the selection written back
// as undoable edits, and instant mode's generation over note copies.
#include "editing/AutoPitchGenerator.h"
#include "editing/NoteSegments.h"

#include "model/NoteGroup.h"
#include "model/NoteGroupReference.h"
#include "model/CompoundChange.h"

#include <cmath>

namespace
{
// Length of the context on each side of a partition, so the partition's own first record sits at
// this index in the record list.
constexpr int contextRecords = 5;
// Margin around written points: a 64th of a quarter note.
constexpr int64_t writeBackMargin = 44100000;
constexpr double tuningStep = 0.05;  // semitones between written points
constexpr double instantStep = 0.01;

// One partition's outcome, applied on the message thread when the whole run has finished.
struct PitchWriteBack final : PartitioningSelectionProcessor::PartitionResult
{
    // Outputs stay in these copies until applyResults runs, since generation itself leaves the
    // document untouched.
    struct NoteOutputs
    {
        std::shared_ptr<const Note> published; // the note as the plan copied it
        int index;
        qlx::api::f0_note record;
    };
    std::vector<NoteOutputs> notes;
    Automation::PointList points; // group blicks, cents
};

// The attribute change has to sit between beginNoteEdit and finishNoteEdit, which both take the
// note's current index in the group.
void writeNoteOutputs (NoteGroup& group, Note& note, const qlx::api::f0_note& record)
{
    const auto index = group.getChildIndex (&note);
    group.beginNoteEdit (index);
    AutoPitchGenerator::applyNoteOutputs (note, record);
    note.sendAttributeEditEvent();
    group.finishNoteEdit (index, -1, true);
}

// Replaces the pitch deviation over the span of the new points plus one margin on either side. A
// missing parameter or an empty list leaves the old curve as it was.
void writePoints (NoteGroupReference& reference, NoteGroup& group, Automation::PointList points)
{
    auto* pitch = group.getParameter ({ ParameterType::pitchDelta, {} });
    if (pitch == nullptr || points.empty())
        return;
    const auto w = points.front().first - writeBackMargin;
    const auto x = points.back().first + writeBackMargin;
    // With points in ascending order this is simply x; the maximum keeps the range from being
    // reversed.
    const auto hi = std::max (w, x);
    const auto method = pitch->getInterpolationMethod();
    // Both edge values are read from the old curve before anything is removed. They pin the new
    // stretch to what lies outside it; read after the removal, they would no longer reflect the
    // old curve.
    points.insert (points.begin(), { w, pitch->getValueAt (w, method) });
    points.push_back ({ x, pitch->getValueAt (x, method) });

    pitch->removePointsInRange (w, hi, true);
    pitch->addPoints (points, true);
    pitch->simplify (w, hi, true, 0.0005, 0.05);
    // The system's own deviation is cleared over the same span and held at zero from edge to edge,
    // so it adds nothing to the freshly written points.
    auto& system = reference.systemPitchDelta;
    system.removePointsInRange (w, hi, true);
    system.addPoint (w, 0.0f, true);
    system.addPoint (x, 0.0f, true);
}
} // namespace

// Works only on the plan's copies and returns a PitchWriteBack for applyResults to write. The
// range must hold at least one note, because its first and last notes are read unconditionally.
std::unique_ptr<PartitioningSelectionProcessor::PartitionResult> AutoPitchGenerator::generateOverRange (const Plan& plan, juce::Range<int> range)
{
    const auto& notes = plan.notes;
    const auto& reference = plan.reference;
    const auto count = (int) notes.size();
    const auto start = range.getStart(), end = range.getEnd();
    const auto noteAt = [&] (int i) -> const Note& { return *notes[(size_t) i].copy; };

    // Walks back over notes that touch or overlap their successor. A gap ends the walk, so notes
    // beyond a rest are not used as context.
    auto first = start;
    while (first > 0 && noteAt (first - 1).getEnd() >= noteAt (first).getOnset())
        --first;
    auto last = end;
    while (last < count && noteAt (last).getOnset() <= noteAt (last - 1).getEnd())
        ++last;

    // Holds five context records, the partition's notes, then five more. Later indexing relies on
    // this fixed layout.
    std::vector<qlx::api::f0_note> records;
    const auto convert = [&] (int i) {
        records.emplace_back();
        convertNoteWithLyrics (records.back(), noteAt (i), notes[(size_t) i].index, reference);
    };
    // Places without a connected note become silence pads. With start 4 and first 3, i runs from
    // -1 to 3: four pads, then note 3.
    for (int i = start - contextRecords; i < start; ++i)
        i < first ? records.push_back (makeSilencePad (noteAt (start).pitch)) : convert (i);
    for (int i = start; i < end; ++i)
        convert (i);
    for (int i = end; i < end + contextRecords; ++i)
        i < last ? convert (i) : records.push_back (makeSilencePad (noteAt (end - 1).pitch));

    model->prepare_notes (records);

    const auto& axis = reference.timeAxis;
    const auto startSeconds = axis.getSecondsFromBlick (noteAt (start).getOnset() + reference.blickOffset);
    const auto endSeconds = axis.getSecondsFromBlick (noteAt (end - 1).getEnd() + reference.blickOffset);
    // The curve begins with the first context record, not the partition's first note, so the
    // context durations are summed to place sample 0 at startSeconds - lead. Five half-second pads
    // would give a lead of 2.5 seconds.
    double lead = 0.0, trail = 0.0;
    for (int i = 0; i < contextRecords; ++i)
    {
        lead += records[(size_t) i].duration;
        trail += records[records.size() - 1 - (size_t) i].duration;
    }
    const auto period = model->get_frame_period();
    const auto samples = sampleVibratoEnvelope (reference, startSeconds - lead, endSeconds + trail, period);
    const auto curve = model->generate_curve (records, samples, 0);

    auto result = std::make_unique<PitchWriteBack>();
    for (int k = 0; k < end - start; ++k)
    {
        const auto& planned = notes[(size_t) (start + k)];
        // Skips the leading context: note k of the partition is record 5 + k. Context records at
        // either end are never written back.
        result->notes.push_back ({ planned.copy, planned.index, records[(size_t) (contextRecords + k)] });
    }

    // Thins the curve to points that differ by more than tuningStep from the last one kept. After
    // 0.0, the values 0.03, 0.06, 0.10, 0.12 keep only 0.06 and 0.12, stored as 6 and 12 cents.
    // The time test matters only until the first point is kept, and lets points start up to 0.05
    // seconds before the first note.
    auto lastTime = startSeconds;
    double lastValue = 0.0;
    for (size_t j = 0; j < curve.size(); ++j)
    {
        const auto t = (double) j * period + startSeconds - lead;
        if (t > lastTime - 0.05 && std::abs (curve[j] - lastValue) > tuningStep)
        {
            // The axis gives project time, so the reference's offset is taken off to reach the
            // group's own blicks.
            result->points.push_back ({ axis.getBlickFromSeconds (t) - reference.blickOffset, curve[j] * 100.0f });
            lastTime = t;
            lastValue = curve[j];
        }
        if (t > endSeconds + 0.05)
            break;
    }
    return result;
}

// Resolves the reference anew, as it may be gone by the time the run ends; in that case nothing is
// written.
void AutoPitchGenerator::applyResults (const Plan& plan, Results& results)
{
    const CompoundChange edit;
    auto* reference = plan.reference.resolve();
    if (reference == nullptr)
        return;
    auto& group = *reference->getTarget();
    for (auto& result : results)
    {
        const auto* writeBack = dynamic_cast<const PitchWriteBack*> (result.get());
        if (writeBack == nullptr)
            continue;
        // A note for which findUnchanged returns null is passed over, so its newer state is not
        // overwritten.
        for (const auto& outputs : writeBack->notes)
            if (auto* note = NoteSegments::findUnchanged (group, outputs.published, outputs.index))
                writeNoteOutputs (group, *note, outputs.record);
        writePoints (*reference, group, writeBack->points);
    }
}

// Unlike generateOverRange, this uses a single silence pad on each side and puts the outputs into
// new notes owned by the result. An empty list gives an empty result without calling the model.
std::unique_ptr<AutoPitchGenerator::GeneratedPitch> AutoPitchGenerator::generateForNotes (const juce::Array<const Note*>& notes,
                                                                                         const TimeAxis& timeAxis,
                                                                                         const VibratoEnvelope* envelope)
{
    auto generated = std::make_unique<GeneratedPitch>();
    if (notes.isEmpty())
        return generated;

    // Uses the language and options left by the last configure call; the lyrics table is not
    // consulted here.
    const auto context = makeContext (language);
    std::vector<qlx::api::f0_note> records;
    records.push_back (makeSilencePad (notes.getFirst()->pitch));
    for (const auto* note : notes)
    {
        records.emplace_back();
        convertNote (records.back(), *note, timeAxis, 0, context);
    }
    records.push_back (makeSilencePad (notes.getLast()->pitch));
    model->prepare_notes (records);
    const auto period = model->get_frame_period();

    const auto startSeconds = timeAxis.getSecondsFromBlick (notes.getFirst()->getOnset());
    const auto endSeconds = timeAxis.getSecondsFromBlick (notes.getLast()->getEnd());
    const auto lead = records.front().duration, trail = records.back().duration;

    std::vector<float> samples;
    // A period of zero or less must not enter the loop, since t would never reach its end.
    if (envelope != nullptr && period > 0.0)
        for (double t = startSeconds - lead; t < endSeconds + trail; t += period)
        {
            if (envelope->empty())
                samples.push_back (0.0f);
            else if (t <= envelope->front().first)
                samples.push_back (envelope->front().second);
            else if (t >= envelope->back().first)
                samples.push_back (envelope->back().second);
            else
            {
                // The branches above leave t strictly between the first and last times, so both
                // neighbours exist. Between (1.0, 0) and (2.0, 1), t = 1.25 gives w = 0.25 and the
                // value 0.25. Points at equal times give w = 0 instead of a division by zero.
                const auto after = std::lower_bound (envelope->begin(), envelope->end(), std::pair<double, float> { t, 0.0f });
                const auto before = std::prev (after);
                const auto span = after->first - before->first;
                const auto w = span > 0.0 ? (t - before->first) / span : 0.0;
                samples.push_back ((float) (before->second + (after->second - before->second) * w));
            }
        }

    const auto curve = model->generate_curve (records, samples, 0);

    for (int i = 0; i < notes.size(); ++i)
    {
        auto* copy = generated->notes.add (new Note (*notes[i]));
        // Record 0 is the leading pad, hence the shift by one.
        applyNoteOutputs (*copy, records[(size_t) i + 1]);
    }

    // Same thinning as for partitions, but with a step of one cent and points allowed from 0.1
    // seconds before the first note.
    auto lastTime = startSeconds - 0.1;
    double lastValue = 0.0;
    for (size_t j = 0; j < curve.size(); ++j)
    {
        const auto t = (double) j * period + startSeconds - lead;
        if (t > lastTime && std::abs (curve[j] - lastValue) > instantStep)
        {
            generated->pitchPoints.add ({ timeAxis.getBlickFromSeconds (t), curve[j] * 100.0f });
            lastTime = t;
            lastValue = curve[j];
        }
        if (t > endSeconds + 0.1)
            break;
    }
    return generated;
}
