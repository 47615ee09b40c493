#include "editing/PitchModel.h"

#include "editing/tests/TestTimes.h"

#include <gtest/gtest.h>

namespace PitchModelTests
{
using editing_test::quarter;

PitchModel::NoteParameters noteRecord (int64_t duration, double pitch)
{
    auto record = PitchModel::NoteParameters::makeRest (duration, pitch, 120.0);
    EXPECT_FALSE (record.isRest);
    return record;
}

PitchModel::NoteParameters restRecord (int64_t duration) { return PitchModel::NoteParameters::makeRest (duration, -1.0, 120.0); }

// One sample per 1/80 quarter over [0, end).
std::vector<double> base (const PitchModel& model, int64_t end) { return model.generateBase (0, end, (int) (end / 8820000)); }
double at (const std::vector<double>& curve, int64_t blick) { return curve[(size_t) (blick / 8820000)]; }
} // namespace PitchModelTests

using namespace PitchModelTests;

TEST (PitchModel, SingleNoteBetweenRestsDipsAtBothEndsAndLeadsIntoTheRests)
{
    SigmoidGaussianPitchModel model (quarter);
    model.setNotes ({ restRecord (4 * quarter), noteRecord (4 * quarter, 60.0), restRecord (4 * quarter) });
    EXPECT_EQ (model.getNotes()[0].onset, 0);
    EXPECT_EQ (model.getNotes()[2].onset, 8 * quarter);

    const auto curve = base (model, 12 * quarter);
    EXPECT_NEAR (at (curve, 6 * quarter), 60.0, 0.01);  // the held pitch
    EXPECT_NEAR (at (curve, 4 * quarter + 8820000), 59.5, 0.05); // a dip at the onset
    EXPECT_NEAR (at (curve, 8 * quarter - 8820000), 59.5, 0.05); // and at the end
    EXPECT_LT (at (curve, 8 * quarter + quarter / 2), 0.0);  // negated just inside the rest
    EXPECT_EQ (at (curve, 10 * quarter), 0.0);              // and nothing further in
    EXPECT_EQ (at (curve, 2 * quarter), 0.0);
    EXPECT_LT (at (curve, 4 * quarter - quarter / 2), 0.0);
}

TEST (PitchModel, TransitionsPrepareAndOvershoot)
{
    // The bumps sit 1.5 widths (0.3 of the transition times) before and after the boundary.
    constexpr int64_t bumpDistance = 63504000;
    struct Case
    {
        double second;
        double before, after; // the bumps, against the same notes without them
    };
    for (const auto& c : { Case { 67.0, -0.5, 0.5 }, Case { 53.0, 0.5, -0.5 } })
    {
        SCOPED_TRACE (c.second);
        SigmoidGaussianPitchModel model (quarter), flat (quarter);
        auto first = noteRecord (4 * quarter, 60.0), second = noteRecord (4 * quarter, c.second);
        model.setNotes ({ first, second });
        first.dF0Right = second.dF0Left = 0.0;
        flat.setNotes ({ first, second });

        const auto curve = model.generateBase (0, 8 * quarter, 8000), plain = flat.generateBase (0, 8 * quarter, 8000);
        const auto sampleOf = [] (int64_t t) { return (size_t) (t * 8000 / (8 * quarter)); };
        const auto before = sampleOf (4 * quarter - bumpDistance), after = sampleOf (4 * quarter + bumpDistance);
        EXPECT_NEAR (curve[before] - plain[before], c.before, 0.02);
        EXPECT_NEAR (curve[after] - plain[after], c.after, 0.02);
        EXPECT_NEAR (plain[sampleOf (4 * quarter)], (60.0 + c.second) / 2.0, 0.01); // the sigmoid's centre
    }
}

TEST (PitchModel, VibratoStartsLateAndNeedsALongEnoughNote)
{
    SigmoidGaussianPitchModel model (quarter);
    model.setNotes ({ noteRecord (8 * quarter, 60.0), noteRecord (quarter / 4, 62.0) });
    const auto vibrato = model.generateVibrato (0, 8 * quarter + quarter / 4, 820);
    double peak = 0.0;
    for (int k = 0; k < 820; ++k)
    {
        const auto t = (int64_t) k * (8 * quarter + quarter / 4) / 820;
        if (t < 235200000 || t >= 8 * quarter)
        {
            EXPECT_NEAR (vibrato[(size_t) k], 0.0, 1e-3) << k; // before its start, and none on the short note
        }
        peak = std::max (peak, std::abs (vibrato[(size_t) k]));
    }
    EXPECT_NEAR (peak, 0.5, 0.01); // peak to peak 1 semitone

    const auto modulation = model.generateVibratoModulation (0, 8 * quarter, 800);
    EXPECT_NEAR (modulation[400], 1.0, 1e-9);
    EXPECT_EQ (modulation[0], 0.0);
}

TEST (PitchModel, RecordsFollowTheTempoOnlyForRests)
{
    const auto rest = PitchModel::NoteParameters::makeRest (quarter, -1.0, 60.0);
    EXPECT_TRUE (rest.isRest);
    EXPECT_EQ (rest.tF0Left, 141120000 / 2);
    EXPECT_EQ (rest.tF0VbrStart, 235200000 / 2);

    Note note;
    note.pitch = 64;
    note.detune = 50;
    note.duration = quarter;
    note.attributes.tF0Left = 0.05f;
    const auto record = PitchModel::NoteParameters::fromNote (note, 60.0);
    EXPECT_DOUBLE_EQ (record.pitch, 64.5);
    EXPECT_EQ (record.tF0Right, 141120000); // unset: the 120 bpm default at any tempo
    EXPECT_EQ (record.tF0Left, (int64_t) std::floor (0.05 * 60.0 / 60.0 * quarter));

    SigmoidGaussianPitchModel model (quarter);
    EXPECT_TRUE (model.generateBase (0, 100, 0).empty());
    EXPECT_EQ (model.generateBase (0, 10, 20), std::vector<double> (20, 0.0)); // fewer blicks than samples
}

// A window on a note of hours (a stuck note) is sampled by itself: the note's boundaries lie
// millions of samples of the render's grid away, and the window still holds the note's pitch
// and its transition into the next.
TEST (PitchModel, AWindowOnANoteOfHoursHoldsItsPitchAndTransition)
{
    SigmoidGaussianPitchModel model (quarter);
    model.setNotes ({ restRecord (4 * quarter), noteRecord (200000 * quarter, 60.0), noteRecord (200 * quarter, 62.0), restRecord (4 * quarter) });
    const auto next = (4 + 200000) * quarter, start = next - 1100 * quarter;
    const auto curve = model.generateBase (start, start + 1200 * quarter, 1200 * 80); // the render's steps of 1/80 quarter
    ASSERT_EQ (curve.size(), 1200u * 80u);
    EXPECT_NEAR (curve[100 * 80], 60.0, 0.01);  // held, long before the next note
    EXPECT_NEAR (curve[1150 * 80], 62.0, 0.01); // the next note's pitch
    EXPECT_GT (curve[1100 * 80], 60.2);         // on the way up at its onset
    EXPECT_LT (curve[1100 * 80], 61.8);
}
