#include "engine/generators/diffusion/distilled_diffusion_sampler.h"
#include "engine/generators/diffusion/guided_diffusion_sampler.h"
#include "engine/generators/diffusion/segment_targets.h"
#include "engine/generators/diffusion/sinusoidal_embedding.h"
#include "engine/generators/tests/generators_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace diffusion_test {
namespace {

using generators_test::loaded;
using modelimage::generators::dds_sizes;

TEST(SinusoidalEmbedding, SinesThenCosinesWithAZeroForOddLengths)
{
    const float f1 = std::exp(-0.4f * 9.2103405f); // 10000^(-2/5)
    struct Case {
        std::size_t length;
        float v;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {4, 0.0f, {0, 0, 1, 1}},
        {5, 2.0f, {std::sin(2.0f), std::sin(2.0f * f1), std::cos(2.0f), std::cos(2.0f * f1), 0.0f}},
        {1, 3.0f, {0}},
        {0, 3.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<float> out(c.length, 9.0f);
        qlx::sinusoidal_embedding(out, c.v);
        ASSERT_EQ(out.size(), c.expected.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_NEAR(out[i], c.expected[i], 1e-6f) << i;
    }
}

hnni::sequence pitch(loaded& m, const std::vector<float>& values)
{
    std::vector<std::vector<float>> frames;
    for (float v : values)
        frames.push_back({v});
    return m.frames(frames);
}

TEST(SegmentTargets, MeasureDriftAndOffsetOnVoicedFrames)
{
    loaded m(modelimage::generators::phoneticf0_format());
    qlx::f0_segment_targets t;
    t.frame_counts = {4, 3, 5, 2};
    t.reference = {60.0f, 0.0f, 0.0f, 0.0f};
    t.voiced = {true, true, true, true, false, false, false, true, true};
    t.measure(pitch(m, {60, 61, 62, 63, 70, 80, 90, 10, 12}));
    // Differences 0, 1, 1, 1: median 1, drift 4 × 0.05 × 1; the 0.8 quantile is element 2 of 60..63.
    EXPECT_FLOAT_EQ(t.drift[0], 0.2f);
    EXPECT_FLOAT_EQ(t.offset[0], 2.0f);
    EXPECT_EQ(t.drift[1], 0.0f); // no flagged frame
    EXPECT_EQ(t.offset[1], 0.0f);
    // Crosses the end: measured on frames 7 and 8 only (differences -80 and 2, values 10, 12).
    EXPECT_FLOAT_EQ(t.drift[2], static_cast<float>(2 * 0.05 * -80.0));
    EXPECT_FLOAT_EQ(t.offset[2], 10.0f);
    EXPECT_EQ(t.drift[3], 0.0f); // entirely past the end
    EXPECT_EQ(qlx::quantile({3, 1, 2, 4}, 0.5f), 2.0f);
}

TEST(SegmentTargets, SpreadUsesSoftEdges)
{
    const auto one = qlx::spread_segment_values({20}, {1.0f}, 20);
    EXPECT_NEAR(one[0], 0.5f, 1e-6f);
    EXPECT_NEAR(one[10], 1.0f, 1e-4f);
    EXPECT_NEAR(one[19], 0.7311f, 1e-4f);
    const auto point = qlx::spread_segment_values({3, 0}, {0.0f, 2.0f}, 12);
    EXPECT_NEAR(point[3], 0.5f, 1e-6f); // a zero-length segment adds at most a quarter of its value
    EXPECT_LT(point[2], 0.5f);
    const auto past = qlx::spread_segment_values({4, 10}, {0.0f, 1.0f}, 6);
    EXPECT_EQ(past.size(), 6u);
}

// Single-pass samplers over a tiny model: shapes, reuse of the network inputs, empty input.
TEST(DistilledDiffusion, SinglePassRunsOverEveryFrameAndEmptyInput)
{
    modelimage::seeded_layers s(3);
    const dds_sizes z;
    loaded m(modelimage::generators::distilled_diffusion_sampler(s, z, 2));
    ASSERT_NE(m.root, nullptr);
    auto& sampler = m.as<qlx::distilled_diffusion_sampler>();
    const auto context = m.frames({{0, 1, 0, 1}, {1, 0, 1, 0}, {0, 0, 1, 1}});
    const auto frames = m.frames({{0.1f, 0.2f, 0.3f}, {0.2f, 0.1f, 0.0f}, {0.0f, 0.5f, 0.1f}});
    std::vector<std::unique_ptr<hnni::vector>> noise;
    for (int i = 0; i < 3; ++i)
        noise.push_back(m.backend.new_vector(2, true, false));
    hnni::sequence out;
    sampler.sample(&out, frames, context, noise, {1, 1, 1}, {0.5f, 0.5f, 0.5f});
    ASSERT_EQ(out.frames.size(), 3u);
    const float first = out.frames[0]->get(0);
    sampler.reset();
    sampler.sample(&out, frames, context, noise, {1, 1, 1}, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(out.frames[0]->get(0), first);
    sampler.reset();
    sampler.sample(&out, m.frames({}), m.frames({}), {}, {}, {});
    EXPECT_TRUE(out.frames.empty());
}

TEST(DistilledDiffusion, UnusableGeometryIsRefusedAtLoad)
{
    modelimage::seeded_layers s(5);
    const dds_sizes z;
    auto with_words = [](modelimage::node n, std::vector<std::uint8_t> data) {
        n.data = std::move(data);
        return n;
    };
    modelimage::writer negative_noise, negative_embed, zero_block, negative_block;
    negative_noise.i32(-1).i32(4).f32(1.0f);
    negative_embed.i32(-4).f32(1.0f);
    zero_block.i32(4).f32(1.0f).i32(0);
    negative_block.i32(4).f32(1.0f).i32(-3);
    // Widths whose network input d + 2e + noise overflows an int, or asks for gigabytes.
    modelimage::writer huge_noise, huge_embed, huge_plain_embed, huge_block;
    huge_noise.i32(1 << 30).i32(4).f32(1.0f);
    huge_plain_embed.i32(1).i32(1 << 30).f32(1.0f);
    huge_embed.i32(1 << 30).f32(1.0f);
    huge_block.i32(4).f32(1.0f).i32(1 << 30);
    auto wrong_control = modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 1);
    wrong_control.children[2] = s.linear(2, z.frames);
    generators_test::expect_refused({
        with_words(modelimage::generators::distilled_diffusion_sampler(s, z, 1), negative_noise.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v2(s, z), negative_embed.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 2), zero_block.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 2), negative_block.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 1), negative_embed.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 1), modelimage::words({4})),
        with_words(modelimage::generators::distilled_diffusion_sampler(s, z, 1), huge_noise.data),
        with_words(modelimage::generators::distilled_diffusion_sampler(s, z, 1), huge_plain_embed.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v2(s, z), huge_embed.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 1), huge_embed.data),
        with_words(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 2), huge_block.data),
        wrong_control,
    });
}

// The guided samplers measure the first pass and report it; a block sampler repeats the last
// frame to fill its last block.
TEST(GuidedDiffusion, BothRatesMeasureEverySegment)
{
    for (int block : {1, 2}) {
        SCOPED_TRACE(block);
        modelimage::seeded_layers s(11);
        const dds_sizes z;
        loaded format_model(modelimage::generators::phoneticf0_format());
        loaded m(modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, block));
        ASSERT_NE(m.root, nullptr);
        auto& sampler = m.as<qlx::distilled_diffusion_sampler_f0v3>();
        std::vector<std::vector<float>> context_values, frame_values;
        std::vector<std::unique_ptr<hnni::vector>> noise;
        for (int i = 0; i < 5; ++i) {
            context_values.push_back({0.1f * i, 0.2f, -0.1f, 0.3f});
            frame_values.push_back({0.05f * i, 0.1f, 0.2f});
            noise.push_back(m.backend.new_vector(1, true, false));
            noise.back()->set(0, 0.3f - 0.1f * i);
        }
        qlx::f0_segment_targets targets;
        targets.format = &format_model.as<qlx::phoneticf0_format>();
        targets.frame_counts = {2, 3};
        targets.reference = {60.0f, 60.0f};
        targets.voiced = std::vector<bool>(5, true);
        const float none = std::numeric_limits<float>::quiet_NaN();
        targets.target_drift = {none, 0.1f};
        targets.target_offset = {none, none};
        hnni::sequence out;
        const std::vector<float> ones(5, 1.0f), w{2.0f, -5.0f, 0.0f, 0.5f, 1.0f};
        sampler.sample(&out, m.frames(frame_values), m.frames(context_values), noise, ones, ones, w, targets);
        ASSERT_EQ(out.frames.size(), 5u);
        ASSERT_EQ(targets.drift.size(), 2u);
        ASSERT_EQ(targets.offset.size(), 2u);
        for (const auto& v : out.frames)
            EXPECT_TRUE(std::isfinite(v->get(0)));
    }
}

} // namespace
} // namespace diffusion_test
