/*
 * Runs the complete VQX generator from phoneme segments to output frames. The stream helper pushes
 * one segment per call and records both the number of frames each call releases and their values.
 * Frames come out late, so the tests look at the first count and the total, then repeat the same
 * score after a reset and expect identical values. Models with missing or disagreeing parts must
 * be refused on loading.
 */
#include "engine/generators/tests/generators_test_support.h"
#include "engine/generators/vqx/folded_lcod_generator_vqx.h"
#include "engine/generators/vqx/vqvae_2d_diff_sampler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vqx_generator_test {
namespace {

using generators_test::loaded;
using modelimage::generators::vqvae_sizes;
namespace vq = halvenor::timbre_vqvae;

// The generator needs a style part, so its size is set here for each model in these tests.
vqvae_sizes sizes()
{
    vqvae_sizes z;
    z.style = 2;
    return z;
}

struct segment {
    const char* phoneme;
    int frames;
};

// Streams the segments (the last one final); the count of frames released by each call.
std::vector<std::size_t> stream(loaded& m, vq::folded_lcod_generator_vqx& g, const std::vector<segment>& segments,
                                std::vector<std::vector<float>>& released)
{
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        std::vector<std::vector<float>> inputs;
        // The first input value stays at log(150) while the second climbs by 0.2 a frame, so frame
        // 3 of a segment has 0.6 and neighbouring frames differ.
        for (int f = 0; f < segments[i].frames; ++f)
            inputs.push_back({std::log(150.0f), 0.2f * static_cast<float>(f)});
        hnni::sequence out;
        // The last segment is marked final, as no later segment will come to release it. The two
        // closing arguments are the same on each call, which leaves the generator's own state as
        // the one thing that could make two runs differ.
        g.push_phoneme(&out, segments[i].phoneme, m.frames(inputs), i + 1 == segments.size(), 11, 0.7f);
        counts.push_back(out.frames.size());
        for (const auto& v : out.frames)
            released.push_back(v->to_floats());
    }
    return counts;
}

TEST(VqxTimbre, FramesLagOneSegmentAndAResetStreamRepeats)
{
    modelimage::seeded_layers s(41);
    loaded m(modelimage::generators::vqx_generator(s, sizes()));
    ASSERT_NE(m.root, nullptr);
    auto& g = m.as<vq::folded_lcod_generator_vqx>();
    g.set_language("jpn-eng");
    // The lengths 3 + 25 + 2 + 4 give the 34 frames expected below, so the final call must also
    // release the frames held back until then.
    const std::vector<segment> score{{"sil", 3}, {"a", 25}, {"k", 2}, {"sil", 4}};
    std::vector<std::vector<float>> first;
    const auto counts = stream(m, g, score, first);
    EXPECT_EQ(counts.front(), 0u); // its seeds wait for the next segment
    ASSERT_EQ(first.size(), 34u);
    for (const auto& frame : first) {
        ASSERT_EQ(frame.size(), 10u);
        for (float v : frame)
            EXPECT_TRUE(std::isfinite(v));
    }
    // The values are compared for exact equality afterwards, so state that outlived this reset and
    // affected the sound would show up. The language is not set again.
    g.reset_stream(false);
    std::vector<std::vector<float>> second;
    stream(m, g, score, second);
    EXPECT_EQ(second, first);
    auto copy = g.clone();
    ASSERT_NE(copy, nullptr);
}

TEST(VqxTimbre, ModelsThatCannotGenerateAreRefused)
{
    modelimage::seeded_layers s(5);
    // Taking away the last child leaves a generator without its style part.
    auto without_style = modelimage::generators::vqx_generator(s, sizes());
    without_style.children.pop_back();
    auto short_data = modelimage::generators::vqvae_sampler(s, sizes());
    short_data.data.resize(12);
    // The next two keep the children and the number of data words, but hold values that the
    // sampler cannot work with.
    auto no_noise = modelimage::generators::vqvae_sampler(s, sizes());
    no_noise.data = modelimage::words({0, 2, 2, 0});
    auto long_parts = modelimage::generators::vqvae_sampler(s, sizes());
    long_parts.data = modelimage::words({3, 3, 2, 0});
    vqvae_sizes three = sizes();
    three.codebooks = 3;
    auto mismatched_codes = modelimage::generators::vqvae_sampler(s, sizes());
    // A code sampler for three codebooks is put into a sampler built for two. Its latent size is
    // set to the conditioning size, so that the codebook count is what disagrees and not the input
    // width.
    mismatched_codes.children[5] = modelimage::generators::code_sampler(s, [&] {
        vqvae_sizes z = three;
        z.latent = z.conditioning;
        return z;
    }());
    generators_test::expect_refused({without_style, short_data, no_noise, long_parts, mismatched_codes});
}

} // namespace
} // namespace vqx_generator_test
