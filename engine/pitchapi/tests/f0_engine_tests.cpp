/*
 * Checks qlx::f0_engine on its own: notes go in through render_pitch and a pitch curve comes out,
 * with no container or adapter around it. The tests reuse one engine for several requests, because
 * the main rule checked is that a request leaves nothing behind, neither carried durations nor a
 * failed language lookup.
 */
#include "engine/language/environment.h"
#include "engine/pitchapi/tests/pitch_engines.h"
#include "engine/pitchapi/tests/pitch_notes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pitchapi_test {
namespace {

// Fixes everything except notes and seed, so two curves that differ can only differ through those
// or through state left in the engine.
std::vector<float> render(qlx::f0_engine& engine, const std::vector<qlx::api::f0_note>& notes, std::int32_t seed = 3)
{
    return engine.render_pitch(notes, {}, "english", "arpabet", 0.5, {seed, true});
}

TEST(PitchOnlyEngine, EachGeneratorDrawsThePhraseOnTheNotesTiming)
{
    const auto notes = phrase16(english_lyrics);
    double total = 0.0;
    for (const auto& n : notes)
        total += n.duration;
    for (int version : {-1, 1, 2, 3}) {
        SCOPED_TRACE(version);
        model_host host;
        auto engine = make_engine(host, version);
        EXPECT_EQ(engine->uses_v3_sampler(), version == 3);
        const auto curve = render(*engine, notes);
        // Two frames of slack cover rounding between the notes' total seconds and whole frames.
        EXPECT_NEAR(static_cast<double>(curve.size()), total / engine->frame_period(), 2.0);
        for (float v : curve)
            ASSERT_TRUE(std::isfinite(v));
        // The same seed must repeat on an engine that has already rendered; seed 4 against the
        // default 3 must change the curve.
        EXPECT_EQ(render(*engine, notes), curve);
        EXPECT_NE(render(*engine, notes, 4), curve);
    }
}

TEST(PitchOnlyEngine, ACarriedDurationDoesNotReachTheNextRequest)
{
    model_host host;
    auto engine = make_engine(host);
    // The first phrase ends on "aa t w"; the second starts with a note the carry would shorten.
    const std::vector<qlx::api::f0_note> second{make_note(0.2, 62, qlx::phoneme_text, "k aa"),
                                                make_note(0.3, 64, qlx::phoneme_text, "aa")};
    // Taken before the other phrase, as the reference for an engine with nothing to carry.
    const auto fresh = render(*engine, second);
    render(*engine, {make_note(0.4, 60, qlx::phoneme_text, "aa t w")});
    EXPECT_EQ(render(*engine, second), fresh);
}

TEST(PitchOnlyEngine, VariationMapsAroundTheGeneratorsDefault)
{
    struct Case {
        double variation;
        float first;
        float second;
    };
    // With a default of 0.8, the lower half scales the first value: 0.25 gives 2 × 0.25 × 0.8 =
    // 0.4. Above 0.5 the first covers the rest of the way to 1 and the second rises from 0: 0.75
    // gives 0.8 + 0.5 × 0.2 = 0.9 and 0.5.
    const Case cases[] = {{0.0, 0.0f, 0.0f}, {0.25, 0.4f, 0.0f}, {0.5, 0.8f, 0.0f}, {0.75, 0.9f, 0.5f}, {1.0, 1.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variation);
        const auto [a, b] = qlx::map_variation(c.variation, 0.8f);
        EXPECT_FLOAT_EQ(a, c.first);
        EXPECT_FLOAT_EQ(b, c.second);
    }
}

TEST(PitchOnlyEngine, AnUnknownLanguageFailsAndTheNextRequestRecovers)
{
    model_host host;
    auto engine = make_engine(host);
    const auto notes = phrase16(english_lyrics);
    EXPECT_THROW(engine->render_pitch(notes, {}, "klingon", "x", 0.5, {}), clf::environment::invalid_language_error);
    EXPECT_FALSE(render(*engine, notes).empty());
    EXPECT_TRUE(render(*engine, {}).empty());
}

TEST(PitchOnlyEngine, WithoutADurationSourceTheCurveIsEmpty)
{
    model_host host;
    // The null first argument is the absent duration source; rendering must return an empty curve,
    // not throw.
    qlx::f0_engine engine(nullptr, host.load<qlx::f0_generator_gen5>(gen5_node(), qlx::f0_generator_dds::attach_handler));
    EXPECT_TRUE(render(engine, phrase16(english_lyrics)).empty());
}

} // namespace
} // namespace pitchapi_test
