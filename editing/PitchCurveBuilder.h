// The default pitch curve of a note group reference: the rule-based base line of a pitch model
// over its notes, plus the user's pitch deviation, the system pitch delta weighted by instant
// mode and optional vibrato scaled by the vibrato envelope. Reads the document, writes nothing.
// Message thread only.
#pragma once

#include "editing/PitchModel.h"

#include <memory>

class NoteGroupReference;

class PitchCurveBuilder
{
public:
    // Without a model, the sigmoid model with a rest extension of one quarter.
    explicit PitchCurveBuilder (const NoteGroupReference& reference, std::unique_ptr<PitchModel> model = nullptr);

    // Re-reads the group around [rangeStart, rangeEnd] (absolute blicks); set the range first.
    void prepare();
    // count samples over [start, end) in semitones; negative inside rests, 0 without pitch.
    std::vector<double> generate (int64_t start, int64_t end, int count, bool withVibrato);

    int64_t rangeStart = 0, rangeEnd = 0;

private:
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
};
