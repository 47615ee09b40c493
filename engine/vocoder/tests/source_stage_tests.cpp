/*
 * Tests the stages that prepare excitation and control data: linear upscaling of feature vectors,
 * and the generator that adds sinusoids at ratios of the source's f0. Both work on streams, hold
 * back output that depends on the next frame, and release it on the final chunk. Expected values
 * come from closed formulas, so the tests fix the timing as well as the amplitude. A finished
 * stage refuses further input until it is reset.
 */
#include "engine/inference/data_components.h"
#include "engine/vocoder/intern/check.h"
#include "engine/vocoder/intern/srcgen.h"
#include "engine/vocoder/intern/subgen.h"
#include "engine/vocoder/intern/upscale.h"
#include "engine/vocoder/tests/stage_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace source_stage_tests {

using stage_test::values;
using stage_test::vectors;

TEST(UpscaleLinear, InterpolatesBetweenFramesAndHoldsTheEnds)
{
    const float a = 1.0f, b = 5.0f;
    struct Case {
        int factor;
        std::vector<float> want;
    };
    // Output i lies at input position (i + 0.5) / factor - 0.5, clamped to the first and last
    // frame. For factor 2 the positions are -0.25, 0.25, 0.75 and 1.25, which gives 1, 2, 4, 5 for
    // a = 1 and b = 5.
    const Case cases[] = {
        {1, {a, b}},
        {2, {a, 0.75f * a + 0.25f * b, 0.25f * a + 0.75f * b, b}},
        {3, {a, a, (2 * a + b) / 3, (a + 2 * b) / 3, b, b}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        nhv::upscale_linear up(&stage_test::backend(), c.factor);
        hnni::sequence out;
        up.proc(out, vectors({{a}, {b}}, true));
        ASSERT_EQ(out.frames.size(), c.want.size());
        EXPECT_TRUE(out.final);
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_NEAR(out.frames[i]->get(0), c.want[i], 1e-6f);

        // The same stream over three calls, the first non-final one holding back the tail.
        up.reset();
        std::vector<float> streamed;
        // The empty middle chunk must neither end the stream nor lose the frame held from the
        // first call.
        for (const auto& chunk : {vectors({{a}}, false), vectors({}, false), vectors({{b}}, true)}) {
            up.proc(out, chunk);
            for (const auto& v : out.frames)
                streamed.push_back(v->get(0));
        }
        EXPECT_EQ(streamed.size(), c.want.size());
        for (std::size_t i = 0; i < streamed.size(); ++i)
            EXPECT_NEAR(streamed[i], c.want[i], 1e-6f);
    }
}

TEST(UpscaleLinear, CountsEmptyChunksAndRefusesOtherLengths)
{
    EXPECT_THROW(nhv::upscale_linear(&stage_test::backend(), 0), nhv::check_failure);
    nhv::upscale_linear up(&stage_test::backend(), 4);
    // The output starts with a stale frame to show that proc replaces old content, even when it
    // has nothing to deliver.
    hnni::sequence out = vectors({{1}}, false);
    up.proc(out, vectors({}, false));
    EXPECT_TRUE(out.frames.empty());
    up.proc(out, vectors({{1, 2}, {3, 4}, {5, 6}}, false));
    // With factor 4, output 9 lies at 9.5 / 4 - 0.5 = 1.875 and can be computed, but output 10
    // lies at 2.125 and needs a fourth frame. So 10 of 12 are ready.
    EXPECT_EQ(out.frames.size(), 3u * 4u - 2u);
    // The first vectors fix the length at 2 for the rest of the stream; only the reset below
    // permits another length.
    EXPECT_THROW(up.proc(out, vectors({{1}}, false)), nhv::check_failure);
    up.reset();
    up.proc(out, vectors({{1}}, true));
    EXPECT_THROW(up.proc(out, vectors({{1}}, true)), nhv::check_failure);
}

constexpr int hop = 32;
constexpr float period = 0.004f; // fs = 8000

TEST(Subgen, ConstantParametersGiveAContinuousSinusoidLockedToTheSource)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    auto ratios_vector = stage_test::backend().new_vector(1, false, false);
    ratios_vector->set(0, 0.5f);
    hnni::comp_vector ratios(ratios_vector.get());
    nhv::subgen sub(&ratios, pool, hop, 1.0f, period);
    nhv::srcgen src(pool, 1, hop, 1.0f, period);

    const float f0 = 250.0f, amplitude = 0.8f, offset = 0.3f;
    nhv::source_param_sequence records;
    records.data.assign(12, nhv::source_param{f0, 0.0f, 0.0f, true});
    records.is_final = true;
    std::vector<double> phases;
    nhv::frmbuf_sequence ignored, out;
    // The source runs first because its phases drive the subharmonic; its own samples are not
    // needed.
    src.proc(ignored, records, &phases);
    // Each ratio takes two weights per frame, the natural log of the amplitude and a phase offset
    // in radians.
    sub.proc(out, records, std::vector<float>(phases.begin(), phases.end()),
             std::vector<std::vector<float>>(12, {std::log(amplitude), offset}));
    const auto s = stage_test::samples(out);
    ASSERT_EQ(s.size(), 12u * hop);
    // Frame i is centred on sample i·hop, where the phase is 2π·r·p_i + offset.
    for (int t = hop; t < 11 * hop; ++t) {
        // f0 × period = 250 × 0.004 is one source cycle per frame, so ratio 0.5 makes half a
        // cycle. At t = 32 the sum is 0.5 × (1 + 1) = 1 cycle. The first and last hop are left out
        // of the comparison.
        const double cycles = 0.5 * (f0 * period * (t / static_cast<double>(hop) + 1.0));
        ASSERT_NEAR(s[static_cast<std::size_t>(t)], amplitude * std::cos(2 * M_PI * cycles + offset), 1e-4) << t;
    }
    EXPECT_THROW(sub.proc(out, records, {}, {}), nhv::check_failure);
}

TEST(Subgen, WithoutRatiosBlocksAreSilentWithTheSameTiming)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    EXPECT_THROW(nhv::subgen(nullptr, nullptr, hop, 1.0f, period), nhv::check_failure);
    nhv::subgen sub(nullptr, pool, hop, 1.0f, period);
    nhv::source_param_sequence records;
    records.data.assign(3, nhv::source_param{100.0f, 0.0f, 0.0f, false});
    nhv::frmbuf_sequence out;
    sub.proc(out, records, {1, 2, 3}, {{}, {}, {}});
    // Three frames give two blocks, as the last one waits for its successor. The final frame then
    // releases the held block and its own, making four blocks for four frames.
    EXPECT_EQ(out.data.size(), 2u);
    records.is_final = true;
    records.data.resize(1);
    sub.proc(out, records, {4}, {{}});
    EXPECT_EQ(out.data.size(), 2u);
    for (float v : stage_test::samples(out))
        EXPECT_EQ(v, 0.0f);
}

TEST(Subgen, RefusesWeightVectorsShorterThanTheRatiosNeed)
{
    auto pool = nhv::cfg::create_frmbuf_pool(hop);
    auto ratios_vector = stage_test::backend().new_vector(2, true, false);
    hnni::comp_vector ratios(ratios_vector.get());
    nhv::subgen sub(&ratios, pool, hop, 1.0f, period);
    nhv::source_param_sequence records;
    records.data.assign(1, nhv::source_param{100.0f, 0.0f, 0.0f, true});
    nhv::frmbuf_sequence out;
    // Two ratios need 2 × 2 = 4 weights, so a vector of three has to be refused before it is read.
    EXPECT_THROW(sub.proc(out, records, {0.0f}, {{0.0f, 0.0f, 0.0f}}), nhv::check_failure);
}

} // namespace source_stage_tests
