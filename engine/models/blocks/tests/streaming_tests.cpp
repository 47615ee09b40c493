/*
 * Builds small networks from a table and checks that streaming them gives the same frames however
 * the input is cut into chunks. Both parameterized tests load a row's block and drive it through
 * run_stream. The first takes a single whole-length chunk as the reference for other chunkings and
 * for clones; the second checks only the number of frames that come out.
 */
#include "engine/models/blocks/tests/stream_drivers.h"

namespace blocks_test {
namespace {

using namespace modelimage::zoo;

const streaming_block streaming_blocks[] = {
    {"gated convolution", [](auto& s) { return gated_noncausal_conv(s, 3, 2, 3, 2, 0, true); }, 3, 0, 11},
    {"conditioned gated convolution", [](auto& s) { return gated_noncausal_conv(s, 3, 2, 3, 1, 2, false); }, 3, 2, 11},
    {"non-causal WaveNet", [](auto& s) { return noncausal_wavenet(s, 2, 3, 4, 3, 0); }, 2, 0, 13},
    {"conditioned non-causal WaveNet", [](auto& s) { return noncausal_wavenet(s, 2, 3, 4, 2, 3); }, 2, 3, 13},
    {"residual layer", [](auto& s) { return residual_layer(s, 3, 5); }, 3, 0, 9},
    {"U-Net", [](auto& s) { return unet(s, 3, 2); }, 3, 0, 12},
    {"quantized causal convolution", [](auto& s) { return quantized_causal_conv(s, 3, 2, 4, 6, false, 2, 1); }, 2, 0, 12},
    {"continuous causal convolution", [](auto& s) { return continuous_causal_conv(s, 2, 3, 4); }, 3, 0, 12},
    {"WaveNet", [](auto& s) { return wavenet(s, 16, 4, 3, 5, 2, 3, 2); }, 2, 0, 12},
    {"WaveRNN", [](auto& s) { return wavernn(s, 16, 6, 4, 3); }, 3, 0, 12},
    {"WaveGRU", [](auto& s) { return wavegru(s, 5, 3, 2); }, 2, 0, 12},
    {"autoregressive decoder", [](auto& s) { return autoregressive_decoder(s, 2, 3, 2, 4); }, 2, 0, 12},
};

class StreamingBlock : public ::testing::TestWithParam<streaming_block> {};

TEST_P(StreamingBlock, OneChunkEqualsFrameByFrameAndUnevenChunks)
{
    const streaming_block& block = GetParam();
    modelimage::seeded_layers s(31);
    const loaded m = load(block.build(s));
    ASSERT_NE(m.root, nullptr) << m.error;
    const auto whole = run_stream(*m.root, *m.backend, block, {block.frames});
    // Two empty runs would agree with each other, so the reference must hold frames before
    // anything is compared with it.
    EXPECT_FALSE(whole.empty());
    const auto single = run_stream(*m.root, *m.backend, block, std::vector<int>(static_cast<std::size_t>(block.frames), 1));
    expect_frames_near(single, whole, 1e-5f);
    std::vector<int> uneven{4, 1, 2};
    // The pieces 4, 1 and 2 use up 7 frames and the last chunk takes the rest, so 11 frames run as
    // 4, 1, 2, 4. A table row therefore needs more than 7 frames.
    uneven.push_back(block.frames - 7);
    expect_frames_near(run_stream(*m.root, *m.backend, block, uneven), whole, 1e-5f);

    // A clone, on the same or another backend, streams the same frames as the original.
    auto copy = m.root->clone(nullptr);
    ASSERT_NE(copy, nullptr);
    expect_frames_near(run_stream(*copy, *m.backend, block, {block.frames}), whole, 1e-5f);
    auto eigen = make_backend("eigen");
    // The pool moves to the other backend first, and the block is then cloned against it. Declared
    // in this order, the clone is destroyed before the pool and the backend. The tolerance is
    // wider because another backend may round differently.
    auto moved_pool = m.pool->clone_to(eigen.get());
    auto moved = m.root->clone(moved_pool.get());
    expect_frames_near(run_stream(*moved, *eigen, block, {block.frames}), whole, 1e-4f);
}

TEST_P(StreamingBlock, NonCausalBlocksEmitOneFramePerInputOverAStream)
{
    const streaming_block& block = GetParam();
    modelimage::seeded_layers s(32);
    const loaded m = load(block.build(s));
    // Runs for the causal rows too. Splitting after 5 frames shows that a chunk border neither
    // loses nor adds frames.
    const auto frames = run_stream(*m.root, *m.backend, block, {5, block.frames - 5});
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(block.frames));
}

INSTANTIATE_TEST_SUITE_P(Blocks, StreamingBlock, ::testing::ValuesIn(streaming_blocks),
                         [](const ::testing::TestParamInfo<streaming_block>& info) {
                             std::string name;
                             // Test names may not contain spaces or hyphens, so "U-Net" becomes
                             // "UNet". Two rows must not differ in punctuation alone, or their
                             // names would collide.
                             for (const char* c = info.param.name; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
} // namespace blocks_test
