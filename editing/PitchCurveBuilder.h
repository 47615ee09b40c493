// The default pitch curve of a note group reference: the rule-based base line of a pitch model
// over its notes, plus the user's pitch deviation, the system pitch delta weighted by instant
// mode and optional vibrato scaled by the vibrato envelope. Reads the document, writes nothing.
// Message thread only; a snapshot of a range samples the same curve on any thread.
#pragma once

#include "editing/PitchModel.h"

#include <memory>

class Note;
class NoteGroupReference;
class NoteOverlapWindow;

class PitchCurveBuilder
{
    // The deviation in cents and the vibrato envelope at each sample; read against a base
    // curve, only where it has pitch (elsewhere they are never used). Where every curve read holds
    // one value (most groups have no deviation, envelope or system delta points), one value each.
    struct DocumentSamples
    {
        std::vector<double> cents, envelope;
        bool held = false;
        double heldCents = 0.0, heldEnvelope = 0.0;

        double centsAt (size_t k) const { return held ? heldCents : cents[k]; }
        double envelopeAt (size_t k) const { return held ? heldEnvelope : envelope[k]; }
    };

public:
    // Without a model, the sigmoid model with a rest extension of one quarter.
    explicit PitchCurveBuilder (const NoteGroupReference& reference, std::unique_ptr<PitchModel> model = nullptr);

    // Re-reads the group around [rangeStart, rangeEnd] (absolute blicks); set the range first.
    // A caller that walked the same notes hands in the overlaps it read on the way.
    void prepare (NoteOverlapWindow* overlaps = nullptr);
    // count samples over [start, end) in semitones; negative inside rests, 0 without pitch.
    std::vector<double> generate (int64_t start, int64_t end, int count, bool withVibrato);

    // What generate needs of the document over the range, read now: the model's notes and the
    // curves sampled on the grid. Its own generate gives the same samples without the document,
    // so the costly base and vibrato curves can be computed off the message thread.
    class Snapshot
    {
    public:
        std::vector<double> generate() const;

    private:
        friend class PitchCurveBuilder;
        std::unique_ptr<PitchModel> model;
        int64_t start = 0, end = 0, origin = 0;
        int count = 0;
        bool withVibrato = false, hasGroup = false;
        DocumentSamples samples;
    };
    Snapshot snapshot (int64_t start, int64_t end, int count, bool withVibrato) const;

    // How often a curve's points were searched for a value while sampling the document: a curve
    // that holds one value is read once per snapshot, not at every sample.
    uint64_t getCurveLookups() const noexcept { return curveLookups; }
    // How many samples of the document were worked out one by one: none where every curve read
    // holds one value.
    uint64_t getSamplesWorked() const noexcept { return samplesWorked; }

    int64_t rangeStart = 0, rangeEnd = 0;
    // Notes of the group under an open edit that the curve follows to where the edit has put
    // them (a view during a drag); every other note is taken as its last finished edit left it.
    // Read by prepare.
    std::vector<const Note*> followedEdits;

private:
    // A stretch of the group in time order: a note, or a rest.
    struct Segment
    {
        int64_t start = 0, end = 0;
        const Note* note = nullptr; // what is sung; null for a rest
        std::shared_ptr<const Note> published; // keeps a published note alive
        int index = -1;             // of the note in the group
        bool overlapped = false;    // a note over another is not sung

        static Segment rest (int64_t start, int64_t end)
        {
            Segment segment;
            segment.start = start;
            segment.end = end;
            return segment;
        }
    };
    // From the segment before `from` to two past `to`, widened on either side to the next sung
    // note, the notes as the group publishes them.
    std::vector<Segment> segmentsAsPublished (int64_t from, int64_t to, NoteOverlapWindow& overlaps) const;
    // The same with the followed notes where their edit has put them.
    std::vector<Segment> segmentsFollowingEdits (int64_t from, int64_t to, NoteOverlapWindow& overlaps) const;

    DocumentSamples sampleDocument (int64_t start, int64_t end, int count, bool withVibrato, const std::vector<double>* base) const;
    static void addDeviationAndVibrato (std::vector<double>& curve, const DocumentSamples& samples, const std::vector<double>* vibrato);

    struct CachedCurve
    {
        int64_t start = 0, end = 0;
        int count = -1;
        std::vector<double> samples;
        bool matches (int64_t s, int64_t e, int c) const noexcept { return s == start && e == end && c == count; }
    };

    const NoteGroupReference& reference;
    std::unique_ptr<PitchModel> model;
    int64_t origin = 0;
    CachedCurve base, vibrato;
    mutable uint64_t curveLookups = 0, samplesWorked = 0;
};
