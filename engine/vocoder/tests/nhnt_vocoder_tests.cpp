/*
 * Checks that nhnt pipelines built as node trees in memory load, render, restart and run without
 * allocating once warm. A builder assembles one small valid model; the tests render it through the
 * shared helpers, or alter its stream count, tag or child list and expect no root from the loader.
 * The child order, the layer widths and the number of filter streams depend on one another, so
 * changing one of them usually means changing the rest of the builder too.
 */
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/pipeline_kinds.h"
#include "engine/vocoder/tests/chunked_render.h"
#include "engine/vocoder/tests/nhv_fixture.h"
#include "engine/vocoder/tests/stage_test_support.h"
#include "tools/modelimage/layer_nodes.h"
#include "tools/modelimage/zoo_nodes.h"

#include <gtest/gtest.h>

namespace nhnt_vocoder_tests {

using modelimage::make_node;
using modelimage::node;
namespace mv = modelimage::vocoder;

constexpr int common_size = 5;
constexpr int band_width = 8;

// A small nhnt model of two sub-bands with one subharmonic at half the f0.
node nhnt_model(int filter_streams = 3, int version = 2)
{
    modelimage::seeded_layers s(41);
    const auto small = [&s](int inputs, int outputs) { return make_node("modm0", {s.linear(inputs, outputs)}); };
    std::vector<node> filter_bank;
    for (int b = 0; b < 2; ++b)
        filter_bank.push_back(s.vector(5));
    const node bank_up = make_node("_ppusv0", filter_bank);
    const node bank_down = make_node("_ppdsv0", filter_bank);
    mv::nhnt_settings settings;
    settings.subharmonics_bias = 0.5f;
    // Children stand in file order and their widths chain: the four features become common_size
    // values, the generator's network returns band_width values per filter stream (3 × 8 = 24),
    // and the single ratio 0.5 takes two weights.
    return mv::nhnt_pipeline(
        version, settings,
        {vocoder_test::fixture_format(), small(4, common_size),
         mv::spectrum_generator(filter_streams, {{0, band_width, 0, 0}},
                                {small(common_size, filter_streams * band_width)}),
         modelimage::parameter_vector({0.5f}), small(common_size, 2), mv::ltv_simple(4), mv::ltv_simple(4),
         mv::ltv_simple(4), bank_up, bank_down, modelimage::zoo::noncausal_wavenet(s, 4, 4, 6, 2, 4), small(6, 2)});
}

TEST(NhntVocoder, RendersEveryFrameAndRepeatsAfterReset)
{
    vocoder_test::loaded_model m(nhnt_model());
    ASSERT_NE(m.root, nullptr) << m.error;
    auto& p = *m.as<nhv::pipeline_nhnt>();
    EXPECT_TRUE(p.has_subharmonics());
    EXPECT_FLOAT_EQ(p.tag_settings().subharmonics_bias, 0.5f);
    const auto frames = vocoder_test::feature_frames(16, 0.05f);
    std::vector<int> spectra{0, 0, 0};
    // Sixteen frames at the fixture's hop of 40 make 640 samples, and each of the three spectrum
    // types must be reported once per frame.
    const auto first = vocoder_test::render_mix(p, frames, {16}, nullptr, &spectra);
    ASSERT_EQ(first.size(), 16u * 40u);
    EXPECT_EQ(spectra, (std::vector<int>{16, 16, 16}));
    // The finite check comes before the comparison with a second run because a NaN never equals
    // itself.
    for (float v : first)
        ASSERT_TRUE(std::isfinite(v));
    // The subharmonic generator and its weight network restart with the rest.
    p.reset();
    EXPECT_EQ(vocoder_test::render_mix(p, frames, {16}), first);
    p.reset();
    // For the split run, 5 + 0 + 11 = 16 frames, only the length is compared, not the samples.
    EXPECT_EQ(vocoder_test::render_mix(p, frames, {5, 0, 11}).size(), first.size());
}

TEST(NhntVocoder, StepsAllocateNothingOnceWarm)
{
    if (!signal_test::allocation_counter::available())
        GTEST_SKIP() << "allocations are counted through the sanitizer build's hooks";
    vocoder_test::loaded_model m(nhnt_model());
    ASSERT_NE(m.root, nullptr) << m.error;
    EXPECT_EQ(vocoder_test::allocations_of_warm_steps(*m.as<nhv::pipeline_nhnt>(), false), 0);
}

TEST(NhntVocoder, ModelsThatCannotFeedThreeFiltersFailToLoad)
{
    struct Case {
        const char* name;
        node model;
    };
    // The builder writes the shorter version 1 settings block, and the new tag then announces it
    // as version 2.
    node short_v2 = nhnt_model(3, 1);
    short_v2.tag = "_nhntv2";
    node missing = nhnt_model();
    missing.children.pop_back();
    const Case cases[] = {
        {"two filter streams", nhnt_model(2)},
        {"four filter streams", nhnt_model(4)},
        {"version 2 block of 14 bytes", short_v2},
        {"no source network output", missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vocoder_test::loaded_model m(c.model);
        EXPECT_EQ(m.root, nullptr);
    }
    // The builder asks for a bias of 0.5, yet a version 1 model must come out with 1.0.
    vocoder_test::loaded_model v1(nhnt_model(3, 1));
    ASSERT_NE(v1.root, nullptr);
    EXPECT_FLOAT_EQ(v1.as<nhv::pipeline_nhnt>()->tag_settings().subharmonics_bias, 1.0f);
}

} // namespace nhnt_vocoder_tests
