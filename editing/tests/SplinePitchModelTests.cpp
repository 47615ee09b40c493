/*
 * Checks how SplinePitchModel turns a list of notes and rests into segments, and the base curve it
 * samples from them. The segment tests compare kinds, lengths and ends directly, while the curve
 * test reads single samples. The last test gives both pitch models, and a PitchCurveBuilder on a
 * real project, ranges and counts from which no sampling step can be formed.
 */
#include "editing/PitchCurveBuilder.h"
#include "editing/PitchModel.h"
#include "editing/tests/TestTimes.h"
#include "model/Project.h"

#include <gtest/gtest.h>

using editing_test::quarter;

namespace
{
// Despite its name, makeRest gives a sounding note for a pitch such as 60; the pitch of -1 in
// splineRest is what makes a rest.
PitchModel::NoteParameters splineNote (int64_t duration, double pitch) { return PitchModel::NoteParameters::makeRest (duration, pitch, 120.0); }
PitchModel::NoteParameters splineRest (int64_t duration) { return PitchModel::NoteParameters::makeRest (duration, -1.0, 120.0); }
} // namespace

TEST (SplinePitchModel, SegmentsFollowNotesAndRests)
{
    SplinePitchModel model (quarter);
    auto second = splineNote (quarter, 64.0);
    second.tF0Offset = quarter / 8;
    model.setNotes ({ splineRest (quarter), splineNote (2 * quarter, 60.0), second, splineRest (quarter) });

    // Collected first so that one comparison covers the kinds, their order and their number.
    std::vector<int32_t> kinds;
    for (const auto& s : model.getSegments())
        kinds.push_back (s.kind);
    using S = SplinePitchModel;
    EXPECT_EQ (kinds, (std::vector<int32_t> { S::rest, S::attackAfterRest, S::sustain, S::releaseIntoNote, S::attackFromNote, S::sustain,
                                              S::releaseIntoRest, S::rest, S::rest }));

    const auto& segments = model.getSegments();
    // The boundary between the notes moves with the second note's offset.
    EXPECT_EQ (segments[3].end, 3 * quarter + quarter / 8);
    // The attack after a rest gets 0.333 of the 0.5 that the release into another note gets in
    // full.
    EXPECT_DOUBLE_EQ (segments[1].value, 0.333 * 0.5);
    EXPECT_DOUBLE_EQ (segments[3].value, 0.5);
    // The four records add up to 5 quarters, so the last rest, from 5 to 6 quarters, is appended
    // by the model.
    EXPECT_EQ (segments.back().length, quarter);
    EXPECT_EQ (segments.back().end, 6 * quarter);
}

TEST (SplinePitchModel, ShortNotesSplitTheirLengthBetweenAttackAndRelease)
{
    SplinePitchModel model (quarter);
    auto shortNote = splineNote (1000000, 60.0);
    shortNote.tF0Left = 3000000;
    shortNote.tF0Right = 1000000;
    model.setNotes ({ shortNote });
    const auto& segments = model.getSegments();
    // The first two segments fill the whole note, which leaves no room for a sustain.
    ASSERT_EQ (segments.size(), 3u);
    // The release time is raised to its shortest, 1/256 quarter.
    EXPECT_EQ (segments[0].length, (int64_t) 1000000 * 3000000 / (3000000 + 2756250));
    // The attack gets 1000000 * 3000000 / 5756250 = 521172 and the release the remaining 478828.
    // Taking the rest by subtraction loses nothing to rounding. The product exceeds 32 bits, hence
    // the 64-bit cast above.
    EXPECT_EQ (segments[0].length + segments[1].length, 1000000);
}

TEST (SplinePitchModel, BaseCurveHoldsThePitchAndFadesIntoRests)
{
    SplinePitchModel model (quarter);
    model.setNotes ({ splineRest (4 * quarter), splineNote (4 * quarter, 60.0), splineRest (4 * quarter) });
    const auto step = quarter / 80;
    const auto curve = model.generateBase (0, 12 * quarter, (int) (12 * quarter / step));
    // Sample k stands for the time k * step, so the times read below are whole multiples of the
    // step.
    const auto at = [&] (int64_t t) { return curve[(size_t) (t / step)]; };
    // The middle of the note is a flat sustain, so the tolerance can be far tighter than for a
    // curve that merely approaches its pitch.
    EXPECT_NEAR (at (6 * quarter), 60.0, 1e-9);
    EXPECT_LT (at (8 * quarter + quarter / 2), 0.0); // near the note inside the rest: negated
    EXPECT_NEAR (std::abs (at (8 * quarter + step)), 60.0, 0.5);
    EXPECT_EQ (at (10 * quarter), 0.0);
    EXPECT_LT (at (4 * quarter - step), 0.0); // leading into the note
}

TEST (PitchModel, DegenerateRequestsGiveZerosInsteadOfDividingByZero)
{
    struct Case
    {
        const char* name;
        int64_t start, end;
        int count;
        size_t size;
    };
    // Integer division of the range by the count gives a step of 0 for the first two (5 / 10 = 0)
    // and a negative one for the reversed range. A valid count still fixes the size of the result,
    // while zero or a negative count gives an empty curve.
    const Case cases[] = {
        { "empty range", quarter, quarter, 8, 8 },
        { "fewer blicks than samples", 0, 5, 10, 10 },
        { "reversed range", quarter, 0, 4, 4 },
        { "no samples", 0, quarter, 0, 0 },
        { "negative count", 0, quarter, -3, 0 },
    };
    SigmoidGaussianPitchModel sigmoid (quarter);
    SplinePitchModel spline (quarter);
    // The casts give both list elements the same type, without which the braced list has no type
    // to deduce.
    for (PitchModel* model : { (PitchModel*) &sigmoid, (PitchModel*) &spline })
    {
        // The note begins at one quarter, where two of the ranges start, so zeros there do not
        // come from a rest.
        model->setNotes ({ splineRest (quarter), splineNote (quarter, 60.0), splineRest (quarter) });
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            for (const auto& curve : { model->generateBase (c.start, c.end, c.count), model->generateVibrato (c.start, c.end, c.count),
                                       model->generateVibratoModulation (c.start, c.end, c.count) })
                EXPECT_EQ (curve, std::vector<double> (c.size, 0.0));
        }
    }

    Project project;
    auto& group = project.getTrack (0)->mainGroup;
    auto note = std::make_unique<Note>();
    note->duration = quarter;
    group.addNote (std::move (note), -1, false);
    PitchCurveBuilder builder (project.getTrack (0)->mainRef);
    builder.rangeStart = 0;
    builder.rangeEnd = quarter;
    // Called once the range is set and before the first generate.
    builder.prepare();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (builder.generate (c.start, c.end, c.count, true), std::vector<double> (c.size, 0.0));
    }
}
