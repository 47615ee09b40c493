/*
 * Runs the distilled pitch generator in its three versions on models assembled in memory, and
 * checks its helper functions on plain numbers. Most generator tests go the same way: build a
 * model node, load it, fill a request and call run, which returns the pitch curve. A request is
 * passed by reference and its notes can come back changed, so comparisons start from a new phrase
 * each time. The last test damages single parts of the model and expects the loader to refuse
 * them.
 */
#include "engine/generators/pitch/f0_distilled_sampler.h"
#include "engine/generators/pitch/f0_generator_dds.h"
#include "engine/generators/tests/generators_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace dds_test {
namespace {

using generators_test::loaded;
using generators_test::note;
using modelimage::generators::dds_sizes;

// The version goes to both the inner sampler and the outer generator, so the two agree. The fixed
// seed makes models of equal arguments identical.
modelimage::node generator(int version, int block = 1)
{
    modelimage::seeded_layers s(17);
    return modelimage::generators::f0_generator_dds(
        modelimage::generators::f0_distilled_sampler(s, dds_sizes{}, version, block), version);
}

struct request {
    std::vector<qlx::api::f0_note> notes;
    std::vector<std::string> phonemes;
    std::vector<float> durations;
    std::vector<std::string> languages;
    std::vector<float> controls;
};

request phrase()
{
    // Notes and phonemes both last 0.30 s, which at 0.005 s per frame is the 60 frames the tests
    // expect. The second note covers the rap fields, and the third carries a strength and a seed
    // of its own.
    request r;
    r.notes = {note(0.1, 30, "a"), note(0.08, 42, "i"), note(0.12, 50, "na")};
    r.notes[1].is_rap = true;
    r.notes[1].rap_accent = "2";
    r.notes[1].rap_intonation = 0.1;
    r.notes[2].has_note_strength = true;
    r.notes[2].note_strength = 0.25;
    r.notes[2].has_note_seed = true;
    r.notes[2].note_seed = 99;
    r.phonemes = {"sil", "a", "i", "n", "a"};
    r.durations = {0.02f, 0.08f, 0.08f, 0.04f, 0.08f};
    r.languages = {"ja", "ja", "mandarin", "mandarin", "mandarin"};
    r.controls = {1.0f, 1.5f, 0.5f};
    return r;
}

std::vector<float> run(qlx::f0_generator_dds& g, request& r, std::uint64_t seed_word = 5)
{
    // The output starts with a leftover value, so the size checks also show that generate replaces
    // the contents and does not append to them.
    std::vector<float> out{1.0f};
    g.generate(out, r.notes, r.phonemes, r.durations, r.languages, r.controls, 0.8f, 1.0f, seed_word);
    return out;
}

TEST(DdsPitch, EveryVersionGivesOneValuePerFrameAndRepeatsExactly)
{
    struct Case {
        const char* what;
        int version;
        int block;
    };
    // Version 3 appears twice because it is tested with two block settings.
    const Case cases[] = {{"version 1", 1, 1}, {"version 2", 2, 1}, {"version 3", 3, 1}, {"version 3 blocks", 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        loaded m(generator(c.version, c.block));
        ASSERT_NE(m.root, nullptr);
        auto& g = m.as<qlx::f0_generator_dds>();
        EXPECT_EQ(g.has_v2_or_v3_sampler(), c.version > 1);
        EXPECT_EQ(g.has_v3_sampler(), c.version == 3);
        request r = phrase();
        const auto first = run(g, r);
        ASSERT_EQ(first.size(), 60u);
        for (float v : first)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_EQ(r.notes[0].pitch, 30); // transposed for the model only
        // The first note sets no rap intonation, so a number here was filled in by the run; only
        // version 3 is expected to do that.
        const double measured = r.notes[0].rap_intonation;
        if (c.version == 3) {
            EXPECT_FALSE(std::isnan(measured));
        } else {
            EXPECT_TRUE(std::isnan(measured));
            // The cast matters: 0.1 in single precision is not equal to the double 0.1, so a
            // comparison with plain 0.1 would fail.
            EXPECT_EQ(r.notes[1].rap_intonation, static_cast<double>(0.1f));
        }
        request again = phrase();
        EXPECT_EQ(run(g, again), first);
        request style = phrase();
        // Bit 32 is the style flag and the low 32 bits still hold seed 5, so a difference can come
        // only from the flag.
        const auto styled = run(g, style, 5 | (1ull << 32));
        EXPECT_EQ(styled != first, c.version > 1); // only versions 2 and 3 read the style flag
        request other = phrase();
        EXPECT_NE(run(g, other, 6), first);
    }
}

// The lists built per note frame are padded to the frames the encoder makes; no phonemes at
// all leaves the note languages empty.
TEST(DdsPitch, UnequalFrameTotalsAndMissingPhonemes)
{
    for (int version : {1, 3}) {
        SCOPED_TRACE(version);
        loaded m(generator(version));
        ASSERT_NE(m.root, nullptr);
        auto& g = m.as<qlx::f0_generator_dds>();
        request longer = phrase();
        // The phonemes now last 0.42 s, or 84 frames, against 60 for the notes; the longer total
        // sets the length.
        longer.durations.back() = 0.2f;
        EXPECT_EQ(run(g, longer).size(), 84u);
        request bare = phrase();
        bare.phonemes.clear();
        bare.durations.clear();
        bare.languages.clear();
        EXPECT_EQ(run(g, bare).size(), 60u);
        // Without notes and phonemes there are no frames, and the leftover value must be gone as
        // well.
        request empty;
        EXPECT_TRUE(run(g, empty).empty());
    }
}

TEST(DdsPitch, ASingleFrameComesOutAtThePitchMean)
{
    loaded m(generator(1));
    ASSERT_NE(m.root, nullptr);
    request r;
    r.notes = {note(0.005, 60)};
    r.phonemes = {"a"};
    r.durations = {0.005f};
    r.languages = {""};
    // Frame 0 is never its own neighbour in the three-tap smoothing: 0 before denormalization.
    EXPECT_EQ(run(m.as<qlx::f0_generator_dds>(), r), std::vector<float>{60.0f});
}

TEST(DdsPitch, FramesTranspositionAndControls)
{
    // Each duration is 2.5 frames. The expected 3 and 2 keep the total at 5, while rounding each
    // one up would give 6 and rounding each one down 4.
    EXPECT_EQ(qlx::dds_phoneme_frames({0.0125f, 0.0125f}, 0.005f), (std::vector<std::int32_t>{3, 2}));
    struct Transposition {
        std::int32_t lo, hi, shift;
    };
    // The allowed range is 36 to 79. Notes 30..50 move up 6 to start at 36, and 60..85 move down 6
    // to end at 79. When both ends stick out, as with 30..85, the low limit wins and the top stays
    // above the range at 91.
    for (const auto& c : {Transposition{30, 50, 6}, Transposition{60, 85, -6}, Transposition{30, 85, 6},
                          Transposition{40, 70, 0}}) {
        const std::vector<qlx::api::f0_note> notes{note(1, c.lo), note(1, c.hi)};
        EXPECT_EQ(qlx::dds_transposition(notes, 36, 79), c.shift) << c.lo << ".." << c.hi;
    }
    EXPECT_EQ(qlx::dds_transposition({}, 36, 79), 0);
    // Limits from a damaged settings text never shift beyond the note range.
    const std::vector<qlx::api::f0_note> middle{note(1, 60), note(1, 62)};
    EXPECT_EQ(qlx::dds_transposition(middle, INT32_MAX, INT32_MAX), 127);
    EXPECT_EQ(qlx::dds_transposition(middle, INT32_MIN, INT32_MIN), -127);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The results follow (control - 1) * scale + offset, with the control first held to 0..2: 2.5
    // counts as 2 and gives 1. NaN gives the same -1 as a control of 0, and the two missing frames
    // get the offset, as a neutral control of 1 would.
    EXPECT_EQ(qlx::dds_control_values({1.0f, 0.0f, 2.5f, nan}, 6, 0.0f, 1.0f),
              (std::vector<float>{0.0f, -1.0f, 1.0f, -1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(qlx::dds_control_values({}, 2, 0.25f, 2.0f), (std::vector<float>{0.25f, 0.25f}));
    // (1.5 - 1) * 2 + 0.25 = 1.25; a result above 1 shows that the limit applies before scale and
    // offset.
    EXPECT_EQ(qlx::dds_control_values({1.5f}, 1, 0.25f, 2.0f), std::vector<float>{1.25f});
}

TEST(DdsPitch, SettingsReplaceOnlyGivenValues)
{
    loaded m(generator(1));
    ASSERT_NE(m.root, nullptr);
    auto& g = m.as<qlx::f0_generator_dds>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A value of -1 or NaN keeps the current setting. The control offset is different, since
    // negative offsets are meaningful: -0.25 is stored.
    g.apply_settings({-1.0f, nan, 0.5f, -0.25f, -1.0f, -1, 90, 0.9f});
    EXPECT_EQ(g.m_neutral_strength, 0.8f);
    EXPECT_EQ(g.m_u_factor, 1.0f);
    EXPECT_EQ(g.m_rap_strength_factor, 0.5f);
    EXPECT_EQ(g.m_control_offset, -0.25f);
    EXPECT_EQ(g.m_control_scale, 1.0f);
    EXPECT_EQ(g.m_lowest_pitch, 36);
    EXPECT_EQ(g.m_highest_pitch, 90);
    EXPECT_EQ(g.m_fixed_t, 0.9f);
    auto copy = hnni::clone_as(g, nullptr);
    ASSERT_NE(copy, nullptr);
    // The copy must carry the applied setting, not the one the model was loaded with.
    EXPECT_EQ(copy->m_highest_pitch, 90);
    EXPECT_TRUE(copy->has_v2_or_v3_sampler() == g.has_v2_or_v3_sampler());
}

TEST(DdsPitch, ModelsThatCannotSampleAreRefused)
{
    // Empties the sampler's child at index 1 and leaves the rest of the model intact.
    auto style_missing = [](int version) {
        auto n = generator(version);
        n.children[0].children[1] = modelimage::none();
        return n;
    };
    auto projection_mismatch = generator(2);
    modelimage::seeded_layers s(2);
    // Each of these changes one thing in a model that otherwise loads: the projection's size, the
    // length of the data, the number of children or the kind of diffusion sampler. A refusal
    // therefore points to that one check.
    projection_mismatch.children[0].children[2] = s.linear(1, 5);
    auto short_data = generator(3);
    short_data.data.resize(8);
    auto two_children = generator(1);
    two_children.children.push_back(two_children.children[0]);
    auto wrong_diffusion = generator(1);
    wrong_diffusion.children[0].children[3] =
        modelimage::generators::distilled_diffusion_sampler_f0v2(s, dds_sizes{});
    // Version 1 draws one noise value per frame; a network reading three would read past them.
    auto wide_noise = generator(1);
    wide_noise.children[0].children[3] = modelimage::generators::distilled_diffusion_sampler(s, dds_sizes{}, 3);
    generators_test::expect_refused({style_missing(1), style_missing(3), projection_mismatch, short_data,
                                     two_children, wrong_diffusion, wide_noise});
}

} // namespace
} // namespace dds_test
