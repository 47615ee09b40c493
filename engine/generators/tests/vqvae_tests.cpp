/*
 * Tests the building blocks of the VQ-VAE timbre model one by one: the random engine, the context
 * encoder, the residual decoder and the code sampler. The models are small ones built from seeded
 * layers, so the checks are about frame counts, sizes, ranges and repeatability, not about sound.
 * The last test damages such models in one place each and expects them to be refused.
 */
#include "engine/generators/tests/generators_test_support.h"
#include "engine/generators/vqx/code_sampler.h"
#include "engine/generators/vqx/pcg32.h"
#include "engine/generators/vqx/timbre_context_encoder.h"
#include "engine/generators/vqx/vqvae_2d_residual.h"

#include <boost/random/discrete_distribution.hpp>
#include <gtest/gtest.h>

namespace vqvae_test {
namespace {

using generators_test::loaded;
using modelimage::generators::vqvae_sizes;
namespace vq = halvenor::timbre_vqvae;

TEST(Pcg32, PublishedSequenceAndSeeding)
{
    // The reference demo's stream for initial state 42 and sequence 54.
    const std::uint64_t increment = (54u << 1u) | 1u;
    // The two seeding steps are written out by hand, because the constructor is given a finished
    // state: step from 0, add the initial state 42, step again. The shifted sequence number with
    // its low bit set gives the increment 109; it has to be odd for the generator to reach its
    // full period.
    const std::uint64_t state = (0 * qlx::vqx::pcg32::multiplier + increment + 42u) * qlx::vqx::pcg32::multiplier + increment;
    qlx::vqx::pcg32 engine(state, increment);
    for (std::uint32_t expected : {0xA15C02B7u, 0x7B47F409u, 0xBA1D3330u, 0x83D2F293u, 0xBFA4784Bu, 0xCBED606Eu})
        EXPECT_EQ(engine(), expected);

    // Two engines with the same seed serve as a ruler: one is used by the distribution, the other
    // counts draws.
    qlx::vqx::pcg32 a, b;
    a.seed(7);
    b.seed(7);
    EXPECT_EQ(a(), b());
    // A one-entry distribution returns 0 after exactly one engine draw.
    const std::vector<double> one{1.0};
    boost::random::discrete_distribution<int, double> single(one.begin(), one.end());
    EXPECT_EQ(single(a), 0);
    // This single draw catches up with the one taken by the distribution. Had it taken none or
    // two, the engines would be out of step on the next line.
    b();
    EXPECT_EQ(a(), b());
}

// One chunk through the VQ-VAE context encoder: every frame comes out once.
TEST(VqContextEncoder, SegmentsSpreadOverTheirFrames)
{
    modelimage::seeded_layers s(8);
    const vqvae_sizes z;
    loaded m(modelimage::generators::vq_context_encoder(s, z));
    ASSERT_NE(m.root, nullptr);
    auto& encoder = m.as<vq::timbre_context_encoder>();
    // The counts add up to 4, the length of the scalars and tokens. The middle segment has no
    // frames, so it must add nothing to the output and must not shift the frames of the third
    // segment.
    const std::vector<std::int32_t> counts{1, 0, 3};
    const std::vector<std::int32_t> sets{0, 1, 2};
    const std::vector<float> scalars(4, 0.2f);
    const auto contexts = m.frames({{1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 0, 0}});
    const auto tokens = m.frames(std::vector<std::vector<float>>(4, {0.5f, -0.5f}));
    hnni::sequence out;
    encoder.encode(&out, scalars.data(), contexts, tokens, nullptr, counts.data(), sets.data());
    ASSERT_EQ(out.frames.size(), 4u);
    EXPECT_EQ(out.frames[0]->size(), z.conditioning);
    EXPECT_TRUE(out.final);
}

TEST(VqResidualDecoder, DecodesOneFramePerConditioningFrame)
{
    modelimage::seeded_layers s(9);
    const vqvae_sizes z;
    loaded m(modelimage::generators::vqvae_2d_residual(s, z));
    ASSERT_NE(m.root, nullptr);
    auto& decoder = m.as<vq::vqvae_2d_residual>();
    // Two codebooks and three conditioning frames explain the six codes below.
    EXPECT_EQ(decoder.codebook_count(), 2);
    const auto conditioning = m.frames(std::vector<std::vector<float>>(3, {0.1f, 0.2f, 0.3f, 0.4f}));
    const std::vector<std::int32_t> codes{0, 1, 2, 3, 3, 9}; // an out-of-range code stays in its codebook
    hnni::sequence out;
    decoder.decode(&out, codes.data(), conditioning);
    ASSERT_EQ(out.frames.size(), 3u);
    EXPECT_EQ(out.frames[0]->size(), z.frame);
    // The output still holds three frames from the call before, so decoding no frames has to empty
    // it, not leave it as it was.
    decoder.decode(&out, codes.data(), m.frames({}));
    EXPECT_TRUE(out.frames.empty());
}

TEST(VqCodeSampler, EqualSeedsDrawEqualCodes)
{
    modelimage::seeded_layers s(10);
    const vqvae_sizes z;
    loaded m(modelimage::generators::code_sampler(s, z));
    ASSERT_NE(m.root, nullptr);
    auto& sampler = m.as<vq::timbre_sampler_decoder_gruv2>();
    std::vector<std::vector<float>> values;
    std::vector<qlx::vqx::code_seed> seeds;
    for (int i = 0; i < 6; ++i) {
        values.push_back({0.1f * i, -0.2f, 0.3f});
        // Frames 0 to 2 get seed 1000 with indices 0, 1, 2, and frames 3 to 5 get seed 1001 with
        // the indices starting over, so the run crosses from one seed group into the next.
        seeds.push_back({i % 3, 1000u + static_cast<std::uint32_t>(i / 3)});
    }
    const auto latents = m.frames(values);
    std::vector<std::int32_t> first, second;
    sampler.decode(first, latents, seeds, 1.0f);
    // Six latent frames with two codes each give 12 codes.
    ASSERT_EQ(first.size(), 12u);
    for (std::int32_t code : first) {
        EXPECT_GE(code, 0);
        EXPECT_LT(code, z.entries);
    }
    // The sampler is put back to its start first, so that the second run differs from the first in
    // nothing but the output list.
    sampler.reset();
    sampler.decode(second, latents, seeds, 1.0f);
    EXPECT_EQ(second, first);
}

TEST(VqCodeSampler, UnusableModelsAreRefused)
{
    modelimage::seeded_layers s(12);
    const vqvae_sizes z;
    // The first two stacks lack something: one has lost its last child, the other has its data cut
    // short.
    auto four = modelimage::generators::frame_pred_stack(s, z);
    four.children.pop_back();
    auto short_stack = modelimage::generators::frame_pred_stack(s, z);
    short_stack.data.resize(4);
    // The embedding is one value wider than code_dim, so it no longer fits the rest of the stack
    // although its type is right.
    auto wide_embedding = modelimage::generators::frame_pred_stack(s, z);
    wide_embedding.children.back() = s.embedding(z.code_dim + 1, z.entries);
    // These two keep good children and change the data words alone, so the refusal has to come
    // from comparing the words with the children.
    auto long_gru = modelimage::generators::code_sampler(s, z);
    long_gru.data = modelimage::words({2, 0});
    auto more_codes = modelimage::generators::code_sampler(s, z);
    more_codes.data = modelimage::words({3});
    // The replacement cell takes just codebooks times code_dim inputs, which is too narrow for
    // this sampler.
    auto narrow_cell = modelimage::generators::code_sampler(s, z);
    narrow_cell.children[1] = s.grucell(z.codebooks * z.code_dim, z.hidden);
    // One codebook of the decoder gets entries one value wider than code_dim.
    auto mixed_books = modelimage::generators::vqvae_2d_residual(s, z);
    mixed_books.children[0].children[1] = s.embedding(z.code_dim + 1, z.entries);
    generators_test::expect_refused({four, short_stack, wide_embedding, long_gru, more_codes, narrow_cell, mixed_books});
}

} // namespace
} // namespace vqvae_test
