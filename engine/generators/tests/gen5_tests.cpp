/*
 * Tests the generator that turns notes and phonemes into a pitch curve with one value per 5 ms
 * frame, along with its frame counting, smoothing and noise seeding. The generator tests load a
 * seeded model and send a short phrase through run, then compare lengths or whole curves. Other
 * tests call the helpers directly and check exact counts, edge windows and which frames a seed
 * change reaches. Incomplete or mismatched models must be refused at load.
 */
#include "engine/generators/pitch/f0_gen5.h"
#include "engine/generators/pitch/f0_generator_gen5.h"
#include "engine/generators/seeds/pitch_seed.h"
#include "engine/generators/tests/generators_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gen5_test {
namespace {

using generators_test::loaded;
using generators_test::note;
using modelimage::generators::gen5_sizes;

modelimage::node generator(const gen5_sizes& sizes = {}, bool two_step = false)
{
    modelimage::seeded_layers s(21);
    return modelimage::generators::f0_generator_gen5(modelimage::generators::f0_gen5(s, sizes, two_step), 0.8f);
}

// phonemes and durations run in parallel, one duration per phoneme; the notes keep their own
// durations and need not match the phonemes in number.
struct score {
    std::vector<qlx::api::f0_note> notes;
    std::vector<std::string> phonemes;
    std::vector<float> durations;
};

score phrase()
{
    score s;
    // Notes and phonemes both add up to 0.35 s, which is 70 frames of 5 ms.
    s.notes = {note(0.1, 60, "a"), note(0.08, 62, "i"), note(0.12, 64, "na"), note(0.05, 60, "br")};
    s.phonemes = {"sil", "a", "i", "n", "a", "br"};
    s.durations = {0.02f, 0.08f, 0.08f, 0.04f, 0.08f, 0.05f};
    return s;
}

std::vector<float> run(qlx::f0_generator_gen5& g, const score& s, std::int32_t salt = 3)
{
    qlx::f0_pitch_options options;
    options.temperature = 0.8f;
    options.attribute_temperature = 0.5f;
    options.seed = salt;
    return g.generate(s.notes, s.phonemes, s.durations, "ja", options);
}

TEST(Gen5Pitch, EveryVariantGivesOneValuePerFrameAndRepeatsExactly)
{
    gen5_sizes with_attributes;
    with_attributes.attributes = 2;
    struct Case {
        const char* what;
        modelimage::node model;
    };
    const Case cases[] = {
        {"one-pass decoder", generator()},
        {"two-step decoder", generator({}, true)},
        {"attribute variant", generator(with_attributes)},
    };
    const score s = phrase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loaded m(c.model);
        ASSERT_NE(m.root, nullptr);
        auto& g = m.as<qlx::f0_generator_gen5>();
        const auto first = run(g, s);
        ASSERT_EQ(first.size(), 70u);
        for (float v : first)
            ASSERT_TRUE(std::isfinite(v));
        // The generator is reused without a reset, so equal curves show that one run leaves
        // nothing behind that affects the next.
        EXPECT_EQ(run(g, s), first);
        EXPECT_NE(run(g, s, 4), first);
        auto copy = hnni::clone_as(g, nullptr);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(run(*copy, s), first);
    }
}

// Phoneme and note totals rounded differently: the curve has the larger length either way, and
// the decoder finds a range and a temperature for every frame.
TEST(Gen5Pitch, UnequalFrameTotalsGiveTheLargerLength)
{
    loaded m(generator());
    ASSERT_NE(m.root, nullptr);
    auto& g = m.as<qlx::f0_generator_gen5>();
    score more_notes = phrase();
    // The phonemes now end at 0.33 s, or 66 frames, against 70 for the notes; the second case
    // reverses this with 0.38 s, or 76 frames, against 70.
    more_notes.durations.back() = 0.03f;
    EXPECT_EQ(run(g, more_notes).size(), 70u);
    score more_phonemes = phrase();
    more_phonemes.durations.back() = 0.08f;
    EXPECT_EQ(run(g, more_phonemes).size(), 76u);
    score no_phonemes = phrase();
    no_phonemes.phonemes.clear();
    no_phonemes.durations.clear();
    EXPECT_EQ(run(g, no_phonemes).size(), 70u);
    EXPECT_TRUE(run(g, score{}).empty());
}

TEST(Gen5Pitch, PhonemeFramesRoundTheRunningEnd)
{
    // The ends lie at 2.5 and 5 frames and round to 3 and 5, giving 3 and 2. Rounding each
    // duration alone would give 3 + 3 = 6 frames for a length of 5.
    EXPECT_EQ(qlx::phoneme_frame_counts({0.0125f, 0.0125f}, 0.005f), (std::vector<std::int32_t>{3, 2}));
    EXPECT_EQ(qlx::phoneme_frame_counts({0.1f, 0.0f, 0.1f}, 0.005f), (std::vector<std::int32_t>{20, 0, 20}));
}

TEST(Gen5Pitch, SmoothingEdgesUseTruncatedWindows)
{
    hnni::backend_fallback backend;
    hnni::sequence out;
    qlx::smooth_savitzky_golay(out, std::vector<float>(30, 2.0f), &backend);
    ASSERT_EQ(out.frames.size(), 30u);
    // Each entry is the sum of the window weights that fall inside the curve, out of a full sum of
    // 1105; cut windows are not renormalized. At the first frame 636/1105 of the value remains. At
    // the sixth, 1196/1105 exceeds 1 because the outermost weights, -13 and -78, are not yet
    // included. From the eighth frame on the window fits.
    const float inside[] = {636, 798, 945, 1067, 1154, 1196, 1183, 1105};
    for (int j = 0; j < 8; ++j) {
        EXPECT_NEAR(out.frames[static_cast<std::size_t>(j)]->get(0), 2.0f * inside[j] / 1105.0f, 2e-5f) << j;
        EXPECT_NEAR(out.frames[static_cast<std::size_t>(29 - j)]->get(0), 2.0f * inside[j] / 1105.0f, 2e-5f) << j;
    }
}

// A changed phoneme changes the noise seeds of its own frames and its neighbours' only.
TEST(Gen5Pitch, AOnePhonemeChangeAltersOnlyTheSeedsAroundIt)
{
    auto seeds = [](const std::vector<std::string>& phonemes) {
        const std::vector<std::int32_t> frames{4, 4, 4, 4, 4, 4};
        auto seed = qlx::pitch_seed(phonemes, frames, 7, {0, 5}, {12, 12});
        auto clone = seed.clone();
        clone->set_context("magic");
        std::vector<std::int32_t> issued;
        for (int f = 0; f < 24; ++f) {
            std::int32_t v = 0;
            clone->next(v);
            issued.push_back(v);
        }
        return issued;
    };
    const auto before = seeds({"a", "i", "n", "a", "i", "n"});
    const auto after = seeds({"a", "i", "n", "i", "i", "n"}); // phoneme 3 changed
    for (int f = 0; f < 24; ++f) {
        const bool touched = f >= 8 && f < 20; // phonemes 2 to 4 see the change
        EXPECT_EQ(before[static_cast<std::size_t>(f)] != after[static_cast<std::size_t>(f)], touched) << f;
    }
}

// A note's own seed enters the noise from its first frame on, and only until the next note's.
TEST(Gen5Pitch, ANoteSeedChangeAltersSeedsOnlyFromThatNoteOn)
{
    auto seeds = [](std::int32_t second_note_seed) {
        // The notes last 4, 6 and 5 frames while the phonemes last 5 each, so the changed range,
        // frames 4 to 9, follows the note boundaries and not the phoneme ones.
        auto seed = qlx::pitch_seed({"a", "i", "n"}, {5, 5, 5}, 7, {1, second_note_seed, 3}, {4, 6, 5});
        auto clone = seed.clone();
        clone->set_context("magic");
        std::vector<std::int32_t> issued;
        for (int f = 0; f < 15; ++f) {
            std::int32_t v = 0;
            clone->next(v);
            issued.push_back(v);
        }
        return issued;
    };
    const auto before = seeds(2);
    const auto after = seeds(9);
    for (int f = 0; f < 15; ++f)
        EXPECT_EQ(before[static_cast<std::size_t>(f)] != after[static_cast<std::size_t>(f)], f >= 4 && f < 10) << f;
}

TEST(Gen5Pitch, ModelsThatCannotGenerateAreRefused)
{
    modelimage::seeded_layers s(9);
    auto model = [&] { return modelimage::generators::f0_gen5(s, {}); };
    auto no_constants = model();
    // The cases are an empty child 10, a format declaring two attributes over a model built
    // without them, a decoder of another kind at child 9, one child too many, and one stray byte
    // after the generator's data.
    no_constants.children[10] = modelimage::none();
    auto undeclared_attributes = model();
    undeclared_attributes.children[0] = modelimage::generators::phoneticf0_format(2);
    auto plain_decoder = model();
    plain_decoder.children[9] = modelimage::zoo::autoregressive_decoder(s, 1, 2, 4, 3);
    auto twelve = model();
    twelve.children.push_back(modelimage::none());
    auto bad_temperature = modelimage::generators::f0_generator_gen5(model(), 1.0f);
    bad_temperature.data.push_back(0);
    generators_test::expect_refused({no_constants, undeclared_attributes, plain_decoder, twelve, bad_temperature});
}

} // namespace
} // namespace gen5_test
