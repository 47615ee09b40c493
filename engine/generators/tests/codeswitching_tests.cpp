/*
 * Streams short scores through a timbre generator assembled in memory and checks what comes out.
 * The stream helper feeds one segment at a time and gathers the released frames, so the tests can
 * compare whole runs by value. Repeat runs on one generator need a reset_stream call between them.
 * The remaining tests alter single children of the model tree and expect either a refusal at load
 * or an exception while generating.
 */
#include "engine/generators/tests/generators_test_support.h"
#include "engine/generators/timbre/codeswitching_lcod_generator.h"
#include "engine/generators/timbre/timbre_rldm_sampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace codeswitching_test {
namespace {

using generators_test::loaded;
using modelimage::generators::rldm_sizes;

// One call's worth of input: a phoneme, its language and its length in frames.
struct segment {
    const char* phoneme;
    const char* language;
    int frames;
};

// Streams the segments (the last one final) and returns every released frame's values.
std::vector<std::vector<float>> stream(loaded& m, qlx::codeswitching_lcod_generator_dds& g,
                                       const std::vector<segment>& segments, std::int32_t seed = 3)
{
    std::vector<std::vector<float>> released;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const segment& s = segments[i];
        std::vector<std::vector<float>> inputs;
        // The pitch input is a logarithm and rises by 10 per frame from 200, starting again with
        // each segment.
        for (int f = 0; f < s.frames; ++f)
            inputs.push_back({std::log(200.0f + static_cast<float>(10 * f)), 0.5f});
        const std::vector<std::vector<float>> styles(static_cast<std::size_t>(s.frames), {0.5f, 0.5f});
        // One scale is appended per segment before it is processed; the second segment gets 0.8,
        // so a scale other than 1 is exercised too.
        g.m_phoneme_scales.push_back(i == 1 ? 0.8f : 1.0f);
        hnni::sequence out;
        // The number of frames released by a call need not equal the segment's own length, so the
        // returned count is checked against the output and not against s.frames.
        const auto count = g.process_segment(&out, s.phoneme, s.language, m.frames(inputs), styles,
                                             i + 1 == segments.size(), seed);
        EXPECT_EQ(count, static_cast<std::int32_t>(out.frames.size()));
        for (const auto& v : out.frames)
            released.push_back(v->to_floats());
    }
    return released;
}

modelimage::node generator()
{
    // The fixed seed gives each call the same layers, so the altered models below differ from the
    // working one only in the child that was changed.
    modelimage::seeded_layers s(31);
    return modelimage::generators::codeswitching_generator(s, rldm_sizes{});
}

TEST(CodeswitchingTimbre, EveryFrameComesOutOnceAndAResetStreamRepeats)
{
    loaded m(generator());
    ASSERT_NE(m.root, nullptr);
    auto& g = m.as<qlx::codeswitching_lcod_generator_dds>();
    // The lengths 3 + 4 + 2 + 3 add up to the 12 frames expected below. The languages cover an
    // empty name, a single one and a hyphenated pair.
    const std::vector<segment> score{{"sil", "", 3}, {"a", "jpn", 4}, {"k", "jpn-eng", 2}, {"sil", "klingon", 3}};
    const auto first = stream(m, g, score);
    ASSERT_EQ(first.size(), 12u);
    for (const auto& frame : first) {
        ASSERT_EQ(frame.size(), 10u); // the format's 9 values and the pitch in Hz
        for (float v : frame)
            EXPECT_TRUE(std::isfinite(v));
    }
    // The first input was log(200), so index 1 holds the pitch back in Hz, within rounding of the
    // exponential.
    EXPECT_NEAR(first[0][1], 200.0f, 1e-3f);
    EXPECT_EQ(first[0][3], -12.0f); // the first half of a leading silence is masked
    g.reset_stream(false);
    EXPECT_EQ(stream(m, g, score), first);
    g.reset_stream(false);
    // Only the seed differs from the first run, so the noise must reach the output.
    EXPECT_NE(stream(m, g, score, 4), first);
    auto copy = g.clone();
    ASSERT_NE(copy, nullptr);
}

TEST(CodeswitchingTimbre, ModelsThatCannotGenerateAreRefused)
{
    modelimage::seeded_layers s(7);
    auto without_book = generator();
    // Each variant breaks one thing: the last child removed, the constant emptied, or a diffusion
    // sampler of another kind put in its place.
    without_book.children.pop_back();
    auto without_constant = generator();
    without_constant.children[0].children[1] = modelimage::none();
    auto wrong_diffusion = generator();
    wrong_diffusion.children[0].children[3] = modelimage::generators::distilled_diffusion_sampler_f0v2(
        s, modelimage::generators::dds_sizes{});
    generators_test::expect_refused({without_book, without_constant, wrong_diffusion});
}

// Decoder frames that do not fill the format's frame are an error, not a write past it.
TEST(CodeswitchingTimbre, DecoderFramesMustFillTheFormatsFrame)
{
    rldm_sizes wide;
    wide.first_part = 5;
    modelimage::seeded_layers s(8);
    auto n = modelimage::generators::codeswitching_generator(s, wide);
    n.children[0].children[7] = modelimage::make_node("modm0", {s.linear(4, 6)});
    loaded m(n);
    // The model has to load, as the mismatch is meant to show only once frames are decoded.
    ASSERT_NE(m.root, nullptr);
    auto& g = m.as<qlx::codeswitching_lcod_generator_dds>();
    EXPECT_THROW(stream(m, g, {{"a", "", 4}, {"sil", "", 2}}), hnni::shape_error);
}

} // namespace
} // namespace codeswitching_test
