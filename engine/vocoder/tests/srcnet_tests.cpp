/*
 * Runs the source network stage end to end on small networks with seeded weights, so that repeated
 * runs can be compared exactly. The networks struct builds the filter banks, the WaveNet and the
 * output layer and joins them into a srcnet, which stream then feeds with features and sine
 * samples in a chosen chunking. The tests check which band counts are accepted, that reset
 * restores the starting state, and that as many frames come out as went in. A stream ends with its
 * final chunk, so another run needs a reset first.
 */
#include "engine/models/blocks/convolution/noncausal_wavenet.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/srcnet.h"
#include "engine/vocoder/tests/loaded_model.h"
#include "engine/vocoder/tests/stage_test_support.h"
#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace srcnet_tests {

using modelimage::make_node;
using modelimage::node;

constexpr int bands = 2;
constexpr int hop = 16;
constexpr int feature_size = 3;

// Filter banks of `taps` taps per band over `band_count` bands.
struct networks {
    vocoder_test::loaded_model up, down, wavenet, output;
    std::shared_ptr<nhv::float_pool> frames = nhv::cfg::create_frmbuf_pool(hop);
    std::shared_ptr<nhv::vector_pool> vectors;

    static node bank(const char* tag, int seed, int band_count, int taps)
    {
        modelimage::seeded_layers s(static_cast<unsigned>(seed));
        std::vector<node> filters;
        for (int b = 0; b < band_count; ++b)
            filters.push_back(s.vector(taps));
        return make_node(tag, std::move(filters));
    }
    static node wavenet_node(int band_count)
    {
        modelimage::seeded_layers s(31);
        return modelimage::zoo::noncausal_wavenet(s, 2 * band_count, 4, 6, 2, feature_size);
    }
    static node output_node(int band_count)
    {
        modelimage::seeded_layers s(37);
        // The 6 matches the 6 passed to the WaveNet node, and the two have to change together.
        return make_node("modm0", {s.linear(6, band_count)});
    }

    // The pool's vectors hold 2 * k values, the same size the WaveNet node is given for k bands.
    explicit networks(int k = bands, int taps = 5)
        : up(bank("_ppusv0", 3, k, taps)), down(bank("_ppdsv0", 5, k, taps)), wavenet(wavenet_node(k)),
          output(output_node(k)), vectors(nhv::cfg::create_hnni_vec_pool(&stage_test::backend(), 2 * k))
    {
    }

    std::unique_ptr<nhv::srcnet> make(int hop_size, int k, bool modulation = true)
    {
        return std::make_unique<nhv::srcnet>(frames, vectors, up.as<hnni::module>(), down.as<hnni::module>(),
                                             wavenet.as<qlslab::noncausal_wavenet>(), output.as<hnni::module>(),
                                             hop_size, k, modulation);
    }
};

std::vector<float> stream(nhv::srcnet& net, const std::vector<int>& chunks, std::size_t* frames_out = nullptr)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    std::vector<float> all;
    // t counts frames across all chunks, so the input does not depend on how it is cut: the sine's
    // argument goes from 3.0 at t = 0, j = 15 to 3.2 at t = 1, j = 0.
    int t = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const bool last = c + 1 == chunks.size();
        std::vector<std::vector<float>> feats, samples;
        // A chunk of 0 still leads to a proc call, with empty sequences that carry the final flag
        // if it is the last one.
        for (int i = 0; i < chunks[c]; ++i, ++t) {
            feats.push_back({0.1f * static_cast<float>(t), 1.0f, -0.5f});
            samples.emplace_back();
            for (int j = 0; j < hop; ++j)
                samples.back().push_back(std::sin(0.2f * static_cast<float>(t * hop + j)));
        }
        nhv::frmbuf_sequence out;
        auto filt_h = stage_test::frames(*pool, samples, last);
        net.proc(out, stage_test::vectors(feats, last), filt_h);
        EXPECT_EQ(out.is_final, last);
        // The count is added to, not set, so the caller has to start it at zero.
        if (frames_out != nullptr)
            *frames_out += out.data.size();
        const auto s = stage_test::samples(out);
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

TEST(Srcnet, RefusesBandCountsThatDoNotSplitTheHop)
{
    networks n;
    struct Case {
        int hop, bands;
        bool ok;
    };
    // Dividing the hop is not enough: 300 / 5 = 60 leaves no remainder, yet 5 is refused. Only
    // construction is tried here, as the models themselves are built for two bands.
    for (const Case c : {Case{256, 4, true}, Case{256, 3, false}, Case{300, 5, false}, Case{256, 0, false}}) {
        SCOPED_TRACE(c.bands);
        if (c.ok)
            EXPECT_NO_THROW(n.make(c.hop, c.bands));
        else
            EXPECT_THROW(n.make(c.hop, c.bands), nhv::check_failure);
    }
}

TEST(Srcnet, RendersTheSameAfterResetAndNeverRepeatsAStepWithoutInput)
{
    networks n;
    for (bool modulation : {true, false}) {
        SCOPED_TRACE(modulation);
        auto net = n.make(hop, bands, modulation);
        std::size_t frames = 0;
        const auto first = stream(*net, {3, 2, 3}, &frames);
        EXPECT_GT(frames, 0u);
        EXPECT_EQ(first.size(), frames * hop);
        for (float v : first)
            ASSERT_TRUE(std::isfinite(v));
        net->reset();
        EXPECT_EQ(stream(*net, {3, 2, 3}), first);
        // Calls without frames run no WaveNet step, so they add nothing.
        net->reset();
        EXPECT_EQ(stream(*net, {3, 0, 2, 0, 3}), first);
        // The previous stream ended with a final chunk, and without a reset a further call is
        // refused.
        EXPECT_THROW(stream(*net, {1}), nhv::check_failure);
    }
}

} // namespace srcnet_tests

namespace srcnet_tests {

// However long the band filters are, every input frame comes out once, in any chunking.
TEST(Srcnet, RendersEveryFrameForAnyBandCountAndFilterLength)
{
    struct Case {
        int bands, taps;
    };
    // The lengths go from 5 taps up to 64, four times the hop of 16, and the pair 16 and 17 steps
    // just past one hop.
    for (const Case c : {Case{2, 5}, Case{4, 5}, Case{4, 16}, Case{4, 17}, Case{8, 5}, Case{8, 9}, Case{8, 64}}) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands, " << c.taps << " taps");
        networks n(c.bands, c.taps);
        for (bool modulation : {true, false}) {
            auto net = n.make(hop, c.bands, modulation);
            // Each chunking adds up to 5 frames, with empty calls at the start or in the middle.
            for (const std::vector<int>& chunks : {std::vector<int>{5}, {1, 1, 1, 1, 1}, {2, 0, 3}, {0, 4, 1}}) {
                net->reset();
                std::size_t frames = 0;
                std::vector<float> samples;
                EXPECT_NO_THROW(samples = stream(*net, chunks, &frames));
                EXPECT_EQ(frames, 5u);
                EXPECT_EQ(samples.size(), 5u * hop);
            }
        }
    }
}

} // namespace srcnet_tests
