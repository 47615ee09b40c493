/*
 * Checks note_baseline_curve, which turns notes into a pitch curve with transitions, overshoot
 * bumps, ramps across rests and optional vibrato. The expected values are worked out by hand from
 * note lengths and depths at a fixed frame period. Passing 0 frames takes the length from the
 * notes; another count sets it.
 */
#include "engine/pitchapi/note_baseline.h"
#include "engine/pitchapi/tests/pitch_notes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pitchapi_test {
namespace {

using qlx::note_baseline_curve;

// 200 frames per second, so 0.25 s is 50 frames.
constexpr double baseline_period = 0.005;

TEST(NoteBaseline, OneNoteIsFlatWithItsReleaseBumpBeforeTheEnd)
{
    // Zero frames with 0.5 s of notes gives 0.5 / 0.005 = 100. The bump sits 0.045 s, or 9 frames,
    // before the end, at frame 91, and the default right depth of 0.4 lifts it to 60.4.
    const auto curve = note_baseline_curve({make_note(0.5, 60)}, false, 0, baseline_period);
    ASSERT_EQ(curve.size(), 100u);
    for (int k = 0; k < 60; ++k)
        EXPECT_FLOAT_EQ(curve[static_cast<std::size_t>(k)], 60.0f) << k;
    // Centred 1.5 σ = 1.5 × 0.3 × 0.1 s before the end, not negated for a single note.
    EXPECT_NEAR(curve[91], 60.4, 1e-3);
}

TEST(NoteBaseline, TwoNotesMeetHalfwayOnTheBoundaryFrame)
{
    const auto curve = note_baseline_curve({plain(make_note(0.25, 60)), plain(make_note(0.25, 62))}, false, 0, baseline_period);
    ASSERT_EQ(curve.size(), 100u);
    // The boundary falls at frame 50, where the pitch is midway between 60 and 62.
    EXPECT_NEAR(curve[50], 61.0, 1e-4);
    EXPECT_NEAR(curve[0], 60.0, 1e-4);
    EXPECT_NEAR(curve[99], 62.0, 1e-3);
    for (std::size_t k = 1; k < curve.size(); ++k)
        EXPECT_GE(curve[k], curve[k - 1] - 1e-4f) << "a plain rise never falls back, frame " << k;
}

TEST(NoteBaseline, OvershootSignsFollowTheDirectionOfTheStep)
{
    struct Case {
        int second;
        bool dip_before;
    };
    for (const Case c : {Case{64, true}, Case{56, false}}) {
        SCOPED_TRACE(c.second);
        auto first = plain(make_note(0.5, 60));
        first.depth_right = 1.0;
        const auto curve = note_baseline_curve({first, plain(make_note(0.5, c.second))}, false, 0, baseline_period);
        // The release bump peaks 1.5 σ before the transition centre; a rise turns it into a dip.
        const float at_bump = curve[100 - 9];
        // The step pulls towards the second note, against the bump, so the limits stay well below
        // the full depth of 1.
        if (c.dip_before)
            EXPECT_LT(at_bump, 60.0f - 0.5f);
        else
            EXPECT_GT(at_bump, 60.0f + 0.2f);
    }
}

TEST(NoteBaseline, ARestIsBridgedByARampTowardsTheNextNote)
{
    // The rest spans frames 50 to 99 and climbs four semitones: frame 75 is halfway at 62, and
    // frame 60 is 10 / 50 of the way at 60.8. Its own pitch of 0 plays no part, because a note
    // comes before it.
    const std::vector<qlx::api::f0_note> notes{plain(make_note(0.25, 60)), plain(rest(0.25, 0)), plain(make_note(0.25, 64))};
    const auto curve = note_baseline_curve(notes, false, 0, baseline_period);
    ASSERT_EQ(curve.size(), 150u);
    EXPECT_NEAR(curve[75], 62.0, 1e-3);
    EXPECT_NEAR(curve[60], 60.8, 1e-3);
    // A leading rest ramps from its own pitch field.
    const auto leading = note_baseline_curve({plain(rest(0.25, 50)), plain(make_note(0.25, 60))}, false, 0, baseline_period);
    EXPECT_NEAR(leading[0], 50.0, 1e-3);
    EXPECT_NEAR(leading[25], 55.0, 1e-3);
}

TEST(NoteBaseline, VibratoStaysWithinItsDepthAndStartsOnTime)
{
    auto note = plain(make_note(1.0, 60));
    note.vibrato_depth = 0.5;
    note.vibrato_fade_in = 0.0;
    note.vibrato_fade_out = 0.0;
    const auto curve = note_baseline_curve({note}, true, 0, baseline_period);
    float low = 60.0f;
    float high = 60.0f;
    for (std::size_t k = 0; k < curve.size(); ++k) {
        // The default start of 0.2 s is frame 40, so the pitch must be untouched up to there.
        if (k <= 40) {
            EXPECT_FLOAT_EQ(curve[k], 60.0f) << k;
        }
        low = std::min(low, curve[k]);
        high = std::max(high, curve[k]);
    }
    EXPECT_LE(high, 60.5f + 1e-5f);
    EXPECT_GE(low, 59.5f - 1e-5f);
    // With no fades the swing has to reach nearly its full depth; without this check a curve with
    // no vibrato would pass.
    EXPECT_GT(high, 60.49f);

    // Not longer than its start: no vibrato.
    note.vibrato_start = 1.0;
    EXPECT_EQ(note_baseline_curve({note}, true, 0, baseline_period), note_baseline_curve({note}, false, 0, baseline_period));
}

TEST(NoteBaseline, ZeroWidthsAndFadesGiveFiniteCurves)
{
    // Zero widths and fades are possible divisors, and dividing by them would put NaN or infinity
    // into the curve.
    auto first = make_note(0.3, 60);
    first.time_right = 0.0;
    first.vibrato_start = 0.1012; // between frames: the first vibrato frame lies before the start
    first.vibrato_fade_in = 0.0;
    auto second = make_note(0.3, 65);
    second.time_left = 0.0;
    second.time_right = 0.0;
    // A short curve: the vibrato and the spans stop at its end.
    for (int frames : {0, 70, 5}) {
        SCOPED_TRACE(frames);
        const auto curve = note_baseline_curve({first, rest(0.1), second}, true, frames, baseline_period);
        for (float v : curve)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(NoteBaseline, NoNotesGiveZeros)
{
    // Without notes an explicit count still sets the length, filled with zeros, while 0 has no
    // notes to measure and gives an empty curve.
    EXPECT_EQ(note_baseline_curve({}, true, 4, baseline_period), std::vector<float>(4, 0.0f));
    EXPECT_TRUE(note_baseline_curve({}, false, 0, baseline_period).empty());
}

} // namespace
} // namespace pitchapi_test
