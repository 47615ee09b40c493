// Turns a sequence of note and rest spans into sampled curves in semitones: the base melody
// with its transitions, a vibrato curve and a per-note vibrato-modulation envelope. Keeps no
// reference to the document; used by one thread at a time, its owner's.
#pragma once

#include "model/Note.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class PitchModel
{
public:
    // One note or rest span. Times in blicks, values in semitones.
    struct NoteParameters
    {
        int64_t duration = 0;
        double pitch = -1.0;
        bool isRest = true;
        int64_t tF0Offset = 0;
        int64_t tF0Left = 141120000;
        int64_t tF0Right = 141120000;
        double dF0Left = 0.5;
        double dF0Right = 0.5;
        int64_t tF0VbrStart = 235200000;
        int64_t tF0VbrLeft = 235200000;
        int64_t tF0VbrRight = 235200000;
        double dF0Vbr = 1.0;
        double pF0Vbr = 0.0;
        double fF0Vbr = 3.5430839002267572e-09; // cycles per blick: 5 Hz at 120 bpm
        double dF0VbrMod = 1.0;
        int64_t onset = 0;

        // Defaults rescaled to the tempo; a pitch of -1 makes a rest.
        static NoteParameters makeRest (int64_t duration, double pitch, double tempo);
        // Defaults at 120 bpm, overridden by the note's set attributes converted at the tempo.
        static NoteParameters fromNote (const Note& note, double tempo);
        // The same with the attributes given instead of the note's own.
        static NoteParameters fromNote (const Note& note, const NoteAttributes& attributes, double tempo);
    };

    explicit PitchModel (int64_t restExtensionBlicks) : restExtension (restExtensionBlicks) {}
    virtual ~PitchModel() = default;
    // A model with the same records, for sampling on another thread.
    virtual std::unique_ptr<PitchModel> clone() const = 0;

    // Copies the records, giving each the onset at the sum of the durations before it.
    virtual void setNotes (const std::vector<NoteParameters>& records);
    virtual std::vector<double> generateBase (int64_t start, int64_t end, int count) const = 0;
    std::vector<double> generateVibrato (int64_t start, int64_t end, int count) const;
    std::vector<double> generateVibratoModulation (int64_t start, int64_t end, int count) const;

    const std::vector<NoteParameters>& getNotes() const noexcept { return notes; }

    const int64_t restExtension;

protected:
    // Sample k stands for start + floor(k * (end - start) / count).
    struct Grid
    {
        // The divisor is positive on every usable grid.
        static __int128 floorDivide (__int128 value, __int128 divisor) noexcept
        {
            const auto quotient = value / divisor;
            return quotient * divisor > value ? quotient - 1 : quotient;
        }

        int64_t start, end;
        int count;
        int64_t range() const noexcept { return end - start; }
        int64_t step() const noexcept { return range() / count; }
        // Products in 128 bits: a note of hours lies many samples of a fine grid away. Rounded
        // down before the start as after it, so that a note that began before a request lies on
        // the samples a request from earlier puts it on.
        int64_t timeOf (int64_t k) const noexcept { return start + (int64_t) floorDivide ((__int128) k * range(), count); }
        // Base curves round note boundaries to the nearest sample.
        int64_t nearestSample (int64_t t) const noexcept { return (int64_t) floorDivide ((__int128) (t + step() / 2 - start) * count, range()); }
        int64_t sampleAt (int64_t t) const noexcept { return (int64_t) floorDivide ((__int128) (t - start) * count, range()); }
        // Requests with fewer blicks than samples have no usable grid; they give zeros.
        bool isUsable() const noexcept { return count > 0 && step() > 0; }
    };

    // The end of a note's vibrato and modulation: its end plus the next record's offset.
    int64_t shiftedEnd (size_t index) const;

    // Samples a value over each sung note's span, from its start (-1: the note has no span) to
    // its shifted end; samples outside every span stay 0.
    using SpanStart = std::function<int64_t (const NoteParameters&)>;
    using SpanValue = std::function<double (const NoteParameters&, double spanLength, double tau)>;
    std::vector<double> sampleSungSpans (int64_t start, int64_t end, int count, const SpanStart& spanStart, const SpanValue& value) const;

    std::vector<NoteParameters> notes;
};

// The default model: sigmoid transitions between notes with gaussian dips and overshoots.
class SigmoidGaussianPitchModel final : public PitchModel
{
public:
    explicit SigmoidGaussianPitchModel (int64_t restExtensionBlicks) : PitchModel (restExtensionBlicks) {}
    std::unique_ptr<PitchModel> clone() const override { return std::make_unique<SigmoidGaussianPitchModel> (*this); }
    std::vector<double> generateBase (int64_t start, int64_t end, int count) const override;
};

// The quadratic-spline model: the records become attack, sustain and release segments, the
// segments control points, and the base curve a quadratic B-spline through them.
class SplinePitchModel final : public PitchModel
{
public:
    enum SegmentKind
    {
        rest = 0,
        attackAfterRest = 1,
        sustain = 2,
        releaseIntoNote = 3,
        attackFromNote = 4,
        releaseIntoRest = 5
    };

    struct Segment
    {
        int32_t kind = rest;
        double pitch = 0.0;
        int64_t length = 0;
        double value = 0.0;
        int64_t start = 0, end = 0;
    };

    struct ControlPoint
    {
        int64_t time;
        double value;
        bool operator== (const ControlPoint&) const = default;
    };

    explicit SplinePitchModel (int64_t restExtensionBlicks) : PitchModel (restExtensionBlicks) {}
    std::unique_ptr<PitchModel> clone() const override { return std::make_unique<SplinePitchModel> (*this); }

    void setNotes (const std::vector<NoteParameters>& records) override;
    std::vector<double> generateBase (int64_t start, int64_t end, int count) const override;

    const std::vector<Segment>& getSegments() const noexcept { return segments; }
    const std::vector<ControlPoint>& getControlPoints() const noexcept { return controlPoints; }

private:
    void buildSegments();
    void buildControlPoints();
    void fillRests (std::vector<double>& out, const Grid& grid) const;

    std::vector<Segment> segments;
    std::vector<ControlPoint> controlPoints;
};
