/*
 * Exercises nhv pipelines that carry optional networks around the two filters. One builder turns
 * on the Rd, common-feature and source networks together, and the tests check the reader counts of
 * the internal queues, repeatable output after a reset, and steps that stop allocating once warm.
 * The last test covers how the settings flags decide which children are consumed. Flags and
 * children must agree: the flags say what is present, and the position in the list says which
 * child it is.
 */
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/pipeline_kinds.h"
#include "engine/vocoder/tests/chunked_render.h"
#include "engine/vocoder/tests/nhv_fixture.h"
#include "engine/vocoder/tests/stage_test_support.h"
#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

namespace nhv_networks_tests {

using modelimage::make_node;
using modelimage::node;
namespace mv = modelimage::vocoder;

constexpr int common_size = 6;

// Every network an nhv model may carry: Rd, common filter features, a homomorphic harmonic
// filter and a two-band source network reading the raw source frames.
node full_model(bool on_filtered, int num_bands = 2)
{
    modelimage::seeded_layers s(53);
    const auto small = [&s](int inputs, int outputs) { return make_node("modm0", {s.linear(inputs, outputs)}); };
    std::vector<node> filters{s.vector(5), s.vector(5)};
    mv::nhv_settings settings;
    settings.num_bands = num_bands;
    settings.has_rdnet = true;
    settings.has_filter_common = true;
    settings.has_srcnet = true;
    settings.srcnet_flag = true;
    settings.srcnet_on_filtered = on_filtered;
    // Order follows the flags: Rd network (four features to one value), common network (four to
    // six), the two filters, then the up and down banks, the WaveNet and its output layer. The
    // homomorphic filter's network therefore takes common_size inputs, and the final layer gives
    // two outputs, matching the default of two bands.
    return mv::nhv_pipeline(3, settings,
                            {vocoder_test::fixture_format(), small(4, 1), small(4, common_size),
                             mv::ltv_homo(4, small(common_size, 8)), mv::ltv_simple(4), make_node("_ppusv0", filters),
                             make_node("_ppdsv0", filters), modelimage::zoo::noncausal_wavenet(s, 4, 4, 6, 2, 4),
                             small(6, 2)});
}

TEST(NhvNetworks, EveryNetworkTogetherRendersEveryFrameAgainAfterReset)
{
    for (bool on_filtered : {true, false}) {
        SCOPED_TRACE(on_filtered);
        vocoder_test::loaded_model m(full_model(on_filtered));
        ASSERT_NE(m.root, nullptr) << m.error;
        auto& p = *m.as<nhv::pipeline_nhv>();
        // A queue's consumed list has one entry per reader. A source network working on the raw
        // source adds a second reader of the source queue; on the filtered source the queue keeps
        // a single one.
        EXPECT_EQ(p.vocoder()->source_queue().consumed.size(), on_filtered ? 1u : 2u);
        EXPECT_EQ(p.vocoder()->feature_queue().consumed.size(), 1u);
        EXPECT_EQ(p.vocoder()->common_queue().consumed.size(), 2u);
        const auto frames = vocoder_test::feature_frames(12, 0.1f);
        // One offset per frame, cycling through -0.4, -0.2, 0, 0.2 and 0.4, so that both signs and
        // zero occur within the twelve frames.
        std::vector<float> offsets(frames.size());
        for (std::size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = 0.2f * static_cast<float>(i % 5) - 0.4f;
        const auto first = vocoder_test::render_mix(p, frames, {12}, offsets.data());
        ASSERT_EQ(first.size(), 12u * 40u);
        for (float v : first)
            ASSERT_TRUE(std::isfinite(v));
        p.reset();
        EXPECT_EQ(vocoder_test::render_mix(p, frames, {12}, offsets.data()), first);
        p.reset();
        // Splitting the stream, here with an empty chunk in the middle, must keep the length; the
        // samples are not compared.
        EXPECT_EQ(vocoder_test::render_mix(p, frames, {4, 0, 8}, offsets.data()).size(), first.size());
    }
}

TEST(NhvNetworks, StepsAllocateNothingOnceWarm)
{
    if (!signal_test::allocation_counter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    struct model_case {
        const char* name;
        node model;
        bool with_offsets;
    };
    // The plain fixture runs without offsets because a pipeline lacking an Rd network refuses
    // them.
    const model_case cases[] = {
        {"simple filters, Gaussian noise", vocoder_test::nhv_fixture(), false},
        {"every network, source network on the filtered source", full_model(true), true},
        {"every network, source network on the raw source", full_model(false), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vocoder_test::loaded_model m(c.model);
        ASSERT_NE(m.root, nullptr) << m.error;
        EXPECT_EQ(vocoder_test::allocations_of_warm_steps(*m.as<nhv::pipeline_nhv>(), c.with_offsets), 0);
    }
}

TEST(NhvNetworks, SettingsPickTheirChildrenInFileOrder)
{
    node model = full_model(true);
    // Without a post network the listed children are all there is.
    model.children.push_back(make_node("modm0", {}));
    vocoder_test::loaded_model surplus(model);
    EXPECT_NE(surplus.root, nullptr);

    // The post network case has its children complete and in order, so the flag alone has to make
    // the load fail.
    mv::nhv_settings post;
    post.has_postnet = true;
    modelimage::seeded_layers s(3);
    std::vector<node> filters{s.vector(5), s.vector(5)};
    // Upscaler and downscaler directly precede the post network, which is never built.
    vocoder_test::loaded_model with_post(mv::nhv_pipeline(
        1, post,
        {vocoder_test::fixture_format(), mv::ltv_simple(4), mv::ltv_simple(4), make_node("_ppusv0", filters),
         make_node("_ppdsv0", filters), modelimage::zoo::noncausal_wavenet(s, 4, 4, 6, 2, 4),
         make_node("modm0", {s.linear(6, 2)})}));
    EXPECT_EQ(with_post.root, nullptr);

    // Band counts that do not split the hop into an even number of sub-bands.
    for (int bands : {0, 3, -2}) {
        // Only the num_bands setting changes here; the banks and the output layer stay built for
        // two bands.
        vocoder_test::loaded_model damaged(full_model(true, bands));
        EXPECT_EQ(damaged.root, nullptr) << bands;
    }
}

} // namespace nhv_networks_tests
