/*
 * Drives the gen5 adapter directly, with no f0model in front of it. A request set through
 * evaluate_note governs the next generate call, and generate_curve returns the same pitch as a
 * deviation from the note baseline.
 */
#include "engine/pitchapi/f0model_gen5.h"
#include "engine/pitchapi/note_baseline.h"
#include "engine/pitchapi/tests/pitch_engines.h"
#include "engine/pitchapi/tests/pitch_notes.h"

#include <gtest/gtest.h>

namespace pitchapi_test {
namespace {

qlx::api::f0_request english_request(std::int32_t seed)
{
    qlx::api::f0_request r;
    r.language = "english";
    r.phoneset = "arpabet";
    r.seed = seed;
    return r;
}

TEST(Gen5PitchAdapter, FeaturesFollowTheSampler)
{
    for (int version : {-1, 3}) {
        SCOPED_TRACE(version);
        model_host host;
        qlx::api::f0model_gen5 adapter(make_engine(host, version));
        // Runs one past both ends of the supported numbers, so -1 and 8 must be refused as well.
        for (std::int32_t feature = -1; feature < 9; ++feature) {
            const bool expected = feature == 0 || feature == 2 || feature == 3 || (version == 3 && feature >= 5 && feature <= 7);
            EXPECT_EQ(adapter.is_supported(feature), expected) << feature;
        }
    }
}

TEST(Gen5PitchAdapter, RequestsReachTheEngineAtTheNextGeneration)
{
    model_host host;
    qlx::api::f0model_gen5 adapter(make_engine(host));
    // The period is a float widened to double; comparing with the double 0.005 would fail at this
    // precision.
    EXPECT_DOUBLE_EQ(adapter.get_frame_period(), 0.005f);
    auto notes = phrase16(english_lyrics);
    adapter.prepare_notes(notes);
    const auto request = english_request(8);
    adapter.m_request = request;
    adapter.evaluate_note(request);
    const auto curve = adapter.generate(notes, {}, 0);
    ASSERT_FALSE(curve.empty());
    EXPECT_EQ(adapter.generate(notes, {}, 0), curve);

    const auto deviation = adapter.generate_curve(notes, {}, 50);
    ASSERT_EQ(deviation.size(), 50u);
    const auto baseline = qlx::note_baseline_curve(notes, false, 50, 0.005);
    // Deviation plus baseline must rebuild the absolute curve, which requires both calls to use
    // the same seed.
    EXPECT_NEAR(deviation[10] + baseline[10], curve[10], 1e-4);

    // m_request still holds seed 8, so the new curve shows that the argument is what counts.
    adapter.evaluate_note(english_request(9));
    EXPECT_NE(adapter.generate(notes, {}, 0), curve);
}

} // namespace
} // namespace pitchapi_test
