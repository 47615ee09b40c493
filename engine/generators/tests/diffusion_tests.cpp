/*
 * Tests the sinusoidal time code, the per-segment drift and offset measurement, and the
 * single-pass and guided diffusion samplers built from small model images. Some samplers carry
 * seeded weights and are checked for shape, repeatability or finite values. Others are wired from
 * identity and fixed linear layers, so the expected output can be computed here in double
 * precision and compared value by value. For the guided sampler that computation follows the data
 * from the first pass through measurement, spreading, control and mixing to the second pass's
 * input. Images with unusable widths or block sizes must fail while loading, before any sampling.
 */
#include "engine/generators/diffusion/distilled_diffusion_sampler.h"
#include "engine/generators/diffusion/guided_diffusion_sampler.h"
#include "engine/generators/diffusion/segment_targets.h"
#include "engine/generators/diffusion/sinusoidal_embedding.h"
#include "engine/generators/tests/generators_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace diffusion_test {
namespace {

using generators_test::loaded;
using modelimage::generators::dds_sizes;

TEST(SinusoidalEmbedding, SinesThenCosinesWithAZeroForOddLengths)
{
    // Length 5 holds two sines and two cosines, and the exponent still divides by the full length:
    // 10000^(-2/5) is about 0.0251, where length 4 would give 0.01.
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
        // The fill of 9 exposes elements that are left unwritten, such as the closing zero of an
        // odd length.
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
    // The segments start at frames 0, 4, 7 and 12, while the curve and the voiced flags end after
    // frame 8. So the third segment keeps two of its five frames and the fourth has none.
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
    // The 0.8 quantile of two values is element trunc(1 × 0.8) = 0, which is 10, and the reference
    // is 0. The drift above counts the two frames measured, not the five in the segment.
    EXPECT_FLOAT_EQ(t.offset[2], 10.0f);
    EXPECT_EQ(t.drift[3], 0.0f); // entirely past the end
    // An even count takes the lower middle element instead of averaging: trunc(3 × 0.5) = 1 picks
    // 2 from 1, 2, 3, 4.
    EXPECT_EQ(qlx::quantile({3, 1, 2, 4}, 0.5f), 2.0f);
}

TEST(SegmentTargets, SpreadUsesSoftEdges)
{
    // A segment's value is weighted by a rising logistic at its start and a falling one at its
    // end. Frame 0 lies on the start, giving 1/(1 + e^0) = 0.5; frame 19 lies one before the end
    // at 20, giving 1/(1 + e^-1) = 0.7311.
    const auto one = qlx::spread_segment_values({20}, {1.0f}, 20);
    EXPECT_NEAR(one[0], 0.5f, 1e-6f);
    EXPECT_NEAR(one[10], 1.0f, 1e-4f);
    EXPECT_NEAR(one[19], 0.7311f, 1e-4f);
    // Both edges of the second segment lie at frame 3, so frame 3 gets 0.5 × 0.5 × 2 = 0.5 and
    // frame 2 gets 0.7311 × 0.2689 × 2, about 0.39.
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
    // After the reset, the same frames, context and noise must reproduce the first value exactly;
    // the comparison allows no tolerance.
    sampler.reset();
    sampler.sample(&out, frames, context, noise, {1, 1, 1}, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(out.frames[0]->get(0), first);
    sampler.reset();
    // out still holds the three frames of the previous call, so this also checks that an empty
    // input clears old results.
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
    // The plain sampler's words are noise width, embedding length and scale. The f0v2 and f0v3
    // images have no noise width, and f0v3 may add a block size as third word.
    negative_noise.i32(-1).i32(4).f32(1.0f);
    negative_embed.i32(-4).f32(1.0f);
    zero_block.i32(4).f32(1.0f).i32(0);
    negative_block.i32(4).f32(1.0f).i32(-3);
    // Widths whose network input d + 2e + noise overflows an int, or asks for gigabytes.
    modelimage::writer huge_noise, huge_embed, huge_plain_embed, huge_block;
    // A noise width of 2^30 still fits an int but needs a huge input, whereas an embedding length
    // of 2^30 makes 2e equal 2^31, one past the largest 32-bit int.
    huge_noise.i32(1 << 30).i32(4).f32(1.0f);
    huge_plain_embed.i32(1).i32(1 << 30).f32(1.0f);
    huge_embed.i32(1 << 30).f32(1.0f);
    huge_block.i32(4).f32(1.0f).i32(1 << 30);
    auto wrong_control = modelimage::generators::distilled_diffusion_sampler_f0v3(s, z, 1);
    // Child 2 now takes two inputs, while the matching layer in the hand-built guided model below
    // reads one value, the drift goal.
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

// Networks that show their conditioning input: the WaveNets hand their conditioning frame
// through unchanged, so a sampler's output is the network input it assembled, or a known
// linear map of it, and can be written out by hand in double precision.
namespace written_out {

constexpr int frame_size = 3; // D
constexpr int embed = 4;      // E
// With a scale other than 1, embedding the unscaled time gives different codes and fails the
// comparison.
constexpr float scale = 2.0f;

std::vector<float> identity(int n)
{
    std::vector<float> w(static_cast<std::size_t>(n * n), 0.0f);
    for (int i = 0; i < n; ++i)
        w[static_cast<std::size_t>(i * n + i)] = 1.0f;
    return w;
}

modelimage::node linear_module(int inputs, int outputs, const std::vector<float>& weights,
                               const std::vector<float>& bias)
{
    return modelimage::make_node("modm0", {modelimage::fixed_linear(inputs, outputs, weights, bias)});
}

modelimage::node identity_module(int n)
{
    return linear_module(n, n, identity(n), std::vector<float>(static_cast<std::size_t>(n), 0.0f));
}

// Sines then cosines of v at the frequencies 10000^(-2k/E).
std::vector<double> embedding(float v)
{
    std::vector<double> out(embed, 0.0);
    for (int k = 0; k < embed / 2; ++k) {
        // With E = 4 the frequencies are 1 and 10000^(-0.5) = 0.01.
        const double f = std::exp(-(k * (2.0 / embed)) * std::log(10000.0));
        out[static_cast<std::size_t>(k)] = std::sin(f * v);
        out[static_cast<std::size_t>(embed / 2 + k)] = std::cos(f * v);
    }
    return out;
}

// Frame values, the codes of t and u (each scaled in single precision, as the sampler does),
// then the noise values.
std::vector<double> network_input(const std::vector<float>& frame, float t, float u, const std::vector<float>& noise)
{
    // The result has 3 + 4 + 4 values plus the noise; with t = 0.75 the first code value is
    // sin(1.5).
    std::vector<double> in(frame.begin(), frame.end());
    for (double v : embedding(t * scale))
        in.push_back(v);
    for (double v : embedding(u * scale))
        in.push_back(v);
    in.insert(in.end(), noise.begin(), noise.end());
    return in;
}

// A failed size assertion returns from this helper alone; the calling test continues. The size
// checks come before the element reads so that no index runs past either side.
void expect_frames(const hnni::sequence& got, const std::vector<std::vector<double>>& want, double tolerance)
{
    ASSERT_EQ(got.frames.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got.frames[i]->size(), static_cast<int>(want[i].size())) << i;
        for (std::size_t j = 0; j < want[i].size(); ++j)
            EXPECT_NEAR(got.frames[i]->get(static_cast<int>(j)), want[i][j], tolerance) << i << ", " << j;
    }
}

// Value 0 of each row serves as normalized pitch in the guided test; the rows restore to 61, 62,
// 60, 64 and 63.
const std::vector<std::vector<float>> frame_values{{0.1f, 0.2f, 0.3f}, {0.2f, -0.1f, 0.0f}, {0.0f, 0.5f, 0.1f},
                                                   {0.4f, 0.4f, -0.2f}, {0.3f, 0.0f, 0.2f}};
const std::vector<float> t_values{1.0f, 0.75f, 0.5f, 0.6f, 0.9f};
const std::vector<float> u_values{0.25f, 0.0f, 1.5f, 0.3f, 0.8f};
const std::vector<float> noise_values{0.3f, -1.2f, 0.7f, 0.05f, -0.4f};

std::vector<std::vector<float>> context_values()
{
    std::vector<std::vector<float>> c;
    for (int i = 0; i < 5; ++i)
        c.push_back({0.1f * static_cast<float>(i), 0.2f, -0.1f, 0.3f});
    return c;
}

std::vector<std::unique_ptr<hnni::vector>> one_value_noise(loaded& m)
{
    std::vector<std::unique_ptr<hnni::vector>> noise;
    for (float v : noise_values) {
        noise.push_back(m.backend.new_vector(1, false, false));
        noise.back()->set(0, v);
    }
    return noise;
}

} // namespace written_out

// The network input holds the frame, the code of t, the code of u and the noise, in that
// order; noise values that a vector does not hold enter as 0.
TEST(DistilledDiffusion, NetworkInputIsFrameThenCodesOfTAndUThenNoise)
{
    namespace w = written_out;
    modelimage::seeded_layers s(3);
    constexpr int noise_dim = 2;
    // 3 + 8 + 2 = 13. The noise vectors hold one value each, leaving the last input for the
    // sampler to fill with zero.
    constexpr int width = w::frame_size + 2 * w::embed + noise_dim;
    modelimage::writer data;
    data.i32(noise_dim).i32(w::embed).f32(w::scale);
    loaded m(modelimage::make_node("_didsv0",
                                   {modelimage::make_node("modm0", {s.linear(4, 4)}),
                                    modelimage::zoo::condition_noncausal_wavenet(4, width, width),
                                    w::identity_module(width)},
                                   data.data));
    ASSERT_NE(m.root, nullptr);
    hnni::sequence out;
    m.as<qlx::distilled_diffusion_sampler>().sample(&out, m.frames(w::frame_values), m.frames(w::context_values()),
                                                     w::one_value_noise(m), w::t_values, w::u_values);
    std::vector<std::vector<double>> want;
    for (std::size_t i = 0; i < w::frame_values.size(); ++i)
        want.push_back(w::network_input(w::frame_values[i], w::t_values[i], w::u_values[i], {w::noise_values[i], 0.0f}));
    w::expect_frames(out, want, 1e-6);
}

// The guided sampler written out: the first pass's pitch (value 0 of each frame, restored to
// pitch units as 60 + 10·x) is measured per segment against the targets, the spread goals and
// weights with the limited control value drive the control layers, the mixer's correction is
// added to the frame (the residual), and the second pass sees the corrected input.
TEST(GuidedDiffusion, SecondPassInputWrittenOut)
{
    namespace w = written_out;
    constexpr int d = w::frame_size;
    constexpr int width = d + 2 * w::embed + 1;
    const std::vector<float> in_w{0.5f, -0.25f, 1.0f}, in_b{0.1f, 0.0f, -0.2f};
    const std::vector<float> drift_w{2.0f, 0.0f, -1.0f}, drift_b{0.0f, 0.3f, 0.0f};
    const std::vector<float> offset_w{-0.5f, 1.5f, 0.25f}, offset_b{0.2f, 0.0f, 0.1f};
    // The mixer reads [frame, control]: a little of the frame, more of the control.
    const std::vector<float> mixer_w{0.1f, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f,  //
                                     0.0f, 0.2f, 0.0f, 0.0f, 1.0f, -0.5f, //
                                     0.0f, 0.0f, 0.3f, 0.25f, 0.0f, 1.0f};
    const std::vector<float> mixer_b{0.01f, -0.02f, 0.03f};
    // The first pass's output layer reads element 0 of the network input and drops the rest, so
    // the first pass yields the frame's value 0 as its normalized pitch.
    std::vector<float> first_w(static_cast<std::size_t>(width), 0.0f);
    first_w[0] = 1.0f;
    modelimage::seeded_layers s(5);
    modelimage::writer data;
    data.i32(w::embed).f32(w::scale);
    loaded format_model(modelimage::generators::phoneticf0_format());
    loaded m(modelimage::make_node(
        "_ddsf3b",
        {modelimage::make_node("modm0", {s.linear(4, 4)}), modelimage::fixed_linear(1, d, in_w, in_b),
         modelimage::fixed_linear(1, d, drift_w, drift_b), modelimage::fixed_linear(1, d, offset_w, offset_b),
         w::linear_module(2 * d, d, mixer_w, mixer_b), modelimage::zoo::condition_noncausal_wavenet(4, width, width),
         modelimage::zoo::condition_noncausal_wavenet(width, width, width), w::linear_module(width, 1, first_w, {0.0f}),
         w::identity_module(width)},
        data.data));
    ASSERT_NE(m.root, nullptr);

    // NaN marks a segment without a target. Its goal and weight both become 0 in the expected
    // values below, so the NaN must not reach the arithmetic.
    const float none = std::numeric_limits<float>::quiet_NaN();
    qlx::f0_segment_targets targets;
    targets.format = &format_model.as<qlx::phoneticf0_format>();
    targets.frame_counts = {2, 3};
    targets.reference = {60.0f, 62.0f};
    targets.voiced = std::vector<bool>(5, true);
    targets.target_drift = {none, 0.1f};
    targets.target_offset = {1.5f, none};
    const std::vector<float> control{2.0f, -5.0f, 0.0f, 0.5f, 0.25f};
    hnni::sequence out;
    // targets is read and written: the goals go in, and the drift and offset measured on the first
    // pass come back for the checks further down.
    m.as<qlx::distilled_diffusion_sampler_f0v3>().sample(&out, m.frames(w::frame_values),
                                                          m.frames(w::context_values()), w::one_value_noise(m),
                                                          w::t_values, w::u_values, control, targets);

    // First pass and its measurement: drift c·0.05·median of the differences, offset the 0.8
    // quantile less the reference.
    const std::size_t n = w::frame_values.size();
    std::vector<double> pitch(n);
    for (std::size_t i = 0; i < n; ++i)
        pitch[i] = 60.0 + 10.0 * w::frame_values[i][0];
    // Truncates the position instead of interpolating, as quantile does: the two steps 0 and 1
    // have the median 0.
    const auto lower_element = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v[static_cast<std::size_t>(static_cast<double>(v.size() - 1) * q)];
    };
    const std::vector<std::pair<std::size_t, std::size_t>> segments{{0, 2}, {2, 5}};
    std::vector<double> drift, offset;
    for (std::size_t k = 0; k < segments.size(); ++k) {
        std::vector<double> steps, values;
        for (std::size_t j = segments[k].first; j < segments[k].second; ++j) {
            // The first step of a segment looks back across the boundary: frame 2 gives 60 - 62 =
            // -2. Only the first frame of the curve has no predecessor and counts as 0.
            steps.push_back(j == 0 ? 0.0 : pitch[j] - pitch[j - 1]);
            values.push_back(pitch[j]);
        }
        // The second segment has steps -2, 4 and -1 with median -1, so its drift is 3 × 0.05 × -1
        // = -0.15. Its values 60, 64 and 63 have the quantile 63, giving the offset 63 - 62 = 1.
        drift.push_back(static_cast<double>(steps.size()) * 0.05 * lower_element(steps, 0.5));
        offset.push_back(lower_element(values, 0.8) - targets.reference[k]);
        EXPECT_NEAR(targets.drift[k], drift[k], 1e-5) << k;
        EXPECT_NEAR(targets.offset[k], offset[k], 1e-5) << k;
    }
    // Goals and weights per segment, spread over the frames with soft edges.
    const std::vector<double> drift_goal{0.0, 0.1}, drift_weight{0.0, 1.5 * std::tanh(10.0 * std::fabs(0.1 - drift[1]))};
    const std::vector<double> offset_goal{1.5, 0.0}, offset_weight{1.5 * std::tanh(5.0 * std::fabs(1.5 - offset[0])), 0.0};
    const auto spread = [&](const std::vector<double>& per_segment) {
        std::vector<double> out_values(n, 0.0);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            const double start = static_cast<double>(segments[k].first);
            const double end = static_cast<double>(segments[k].second);
            for (std::size_t j = 0; j < n; ++j) {
                const double x = static_cast<double>(j);
                // The window limits a segment's reach to frames start - 5 through end + 4. With
                // five frames in total both segments reach every frame, and their contributions
                // add up.
                if (x >= start - 5 && x <= end + 4)
                    out_values[j] += (1.0 / (1.0 + std::exp(x - end))) * (1.0 / (1.0 + std::exp(start - x))) * per_segment[k];
            }
        }
        return out_values;
    };
    const auto f1 = spread(drift_goal), f2 = spread(drift_weight), f3 = spread(offset_goal), f4 = spread(offset_weight);

    std::vector<std::vector<double>> want;
    for (std::size_t i = 0; i < n; ++i) {
        const double c = std::clamp(static_cast<double>(control[i]), -0.999, 0.999);
        std::vector<double> ctl(d);
        // The weight multiplies the layer's bias too, so a weight of 0 would remove that layer
        // entirely. Goals and weights are spread separately, so near an edge their product fades
        // twice.
        for (std::size_t p = 0; p < d; ++p)
            ctl[p] = in_w[p] * c + in_b[p] + f2[i] * (drift_w[p] * f1[i] + drift_b[p])
                     + f4[i] * (offset_w[p] * f3[i] + offset_b[p]);
        std::vector<float> corrected(d);
        for (std::size_t p = 0; p < d; ++p) {
            double mixed = mixer_b[p];
            for (std::size_t q = 0; q < d; ++q)
                mixed += mixer_w[p * 2 * d + q] * w::frame_values[i][q] + mixer_w[p * 2 * d + d + q] * ctl[q];
            corrected[p] = static_cast<float>(mixed + w::frame_values[i][p]);
        }
        want.push_back(w::network_input(corrected, w::t_values[i], w::u_values[i], {w::noise_values[i]}));
    }
    // Pitches near 60 lie about 4e-6 apart in single precision, so rounding in the measurement
    // alone can exceed the 1e-6 used for the plain sampler.
    w::expect_frames(out, want, 2e-5);
}

// The guided samplers measure the first pass and report it; a block sampler repeats the last
// frame to fill its last block.
TEST(GuidedDiffusion, BothRatesMeasureEverySegment)
{
    // Five frames do not divide into blocks of two; the last block holds frame 4 and its repeat,
    // and the output must still have five frames.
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
