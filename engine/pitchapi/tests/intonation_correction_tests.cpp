/*
 * Feeds flat curves at 59 to correct_intonation, under a note at 60, and checks how far each frame
 * moves towards the note. The size of the move depends on strength, tolerance, how far the note
 * exceeds the minimum duration, and a ramp at each end.
 */
#include "engine/pitchapi/intonation_correction.h"
#include "engine/pitchapi/tests/pitch_notes.h"

#include <gtest/gtest.h>

namespace pitchapi_test {
namespace {

using qlx::api::correct_intonation;
using qlx::api::f0_request;

constexpr double correction_period = 0.01;

// A note sung flat a whole semitone below its pitch 60.
std::vector<float> corrected(double duration, const f0_request& request, std::size_t frames = 0)
{
    // Adding 0.5 rounds to the nearest frame instead of cutting off, so 0.35 s gives 35 frames. A
    // nonzero frames makes the curve length independent of the note.
    std::vector<float> curve(frames ? frames : static_cast<std::size_t>(duration / correction_period + 0.5), 59.0f);
    correct_intonation(curve, {make_note(duration, 60)}, request, correction_period);
    return curve;
}

// Zero tolerance and a low minimum, so that a 0.3 s note gets the full correction.
f0_request strict()
{
    f0_request r;
    r.correction_tolerance = 0.0f;
    r.correction_min_duration = 0.1f;
    return r;
}

TEST(IntonationCorrection, RampsInOverTenFramesAndOutBeforeTheEnd)
{
    // Thirty frames with a ramp of k / 10: frame 5 moves half a semitone to 59.5, and frame 25,
    // five before the end, does the same on the way out.
    const auto curve = corrected(0.3, strict());
    EXPECT_FLOAT_EQ(curve[0], 59.0f) << "the first frame stays";
    EXPECT_FLOAT_EQ(curve[5], 59.5f);
    for (std::size_t k = 10; k <= 20; ++k)
        EXPECT_FLOAT_EQ(curve[k], 60.0f) << k;
    EXPECT_FLOAT_EQ(curve[25], 59.5f);
}

TEST(IntonationCorrection, LeavesAloneWhatItShould)
{
    struct Case {
        const char* name;
        double duration;
        float strength;
        float tolerance;
        float min_duration;
        float expected_middle;
    };
    // The correction grows over the first 0.1 s beyond the minimum, so 0.35 s against 0.3 s gives
    // 0.05 / 0.1, half a semitone.
    const Case cases[] = {
        {"strength 0", 0.3, 0.0f, 0.0f, 0.1f, 59.0f},
        {"within tolerance", 0.3, 1.0f, 1.5f, 0.1f, 59.0f},
        {"not longer than the minimum", 0.3, 1.0f, 0.0f, 0.3f, 59.0f},
        {"0.05 s longer: half", 0.35, 1.0f, 0.0f, 0.3f, 59.5f},
        {"half strength", 0.3, 0.5f, 0.0f, 0.1f, 59.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f0_request r;
        r.correction_strength = c.strength;
        r.correction_tolerance = c.tolerance;
        r.correction_min_duration = c.min_duration;
        const auto curve = corrected(c.duration, r);
        // The middle frame, 15 or 17, lies clear of both ramps.
        EXPECT_NEAR(curve[curve.size() / 2], c.expected_middle, 1e-4);
    }
}

TEST(IntonationCorrection, ShortNotesHaveTheirWindowFromFrameCounts)
{
    f0_request r = strict();
    // With the 0.1 s from strict(), notes this short would be skipped for their length alone.
    r.correction_min_duration = 0.0f;
    // One frame: no window. Two frames: the window is the first frame alone, which stays.
    EXPECT_EQ(corrected(0.015, r, 4), std::vector<float>(4, 59.0f));
    const auto two = corrected(0.02, r, 4);
    EXPECT_FLOAT_EQ(two[0], 59.0f);
    EXPECT_GT(two[1], 59.0f);
    // Rests are skipped; a curve shorter than the notes is corrected where it exists.
    std::vector<float> curve(5, 59.0f);
    // The rest covers 30 frames and the curve has 5, so the note starts beyond its end.
    correct_intonation(curve, {rest(0.3), make_note(0.3, 60)}, r, correction_period);
    EXPECT_EQ(curve, std::vector<float>(5, 59.0f));
}

} // namespace
} // namespace pitchapi_test
