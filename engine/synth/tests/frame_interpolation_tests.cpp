/*
 * Builds small dense frames with known pitch, level and phases, runs them through the
 * interpolation functions and compares the results with values worked out by hand. The crossfade
 * and the phase repair write into the frame or block they are given, so the expectations read the
 * first operand back after the call; retiming returns a new block instead. An exact comparison
 * marks a value that must be kept or copied, a tolerance one that has been calculated.
 */
#include "engine/synth/frame_interpolation.h"
#include "engine/synth/vocoder.h"

#include "engine/signal/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qlx {
namespace {

// The level fills the whole envelope, so a test may check whichever bin it likes. An f0 of 0
// stands for an unvoiced frame, which is then given an empty phase array.
std::unique_ptr<sgm_frame> interpolation_frame(const vocoder& v, float f0, float level, std::vector<float> phases)
{
    // The cast is unchecked: it relies on make_frame returning an sgm_frame for the dense
    // encoding. Ownership passes straight from one unique_ptr to the other.
    std::unique_ptr<sgm_frame> frame(static_cast<sgm_frame*>(v.make_frame(encoding_dense).release()));
    frame->set_member11(std::vector<float>(1025, level));
    sgm_member_table_attach_as(frame->members, SGM_FRM_F0, sgm_create_float(f0), sgm_float_kind);
    float* array = sgm_create_float_array(static_cast<int>(phases.size()));
    std::copy(phases.begin(), phases.end(), array);
    sgm_member_table_attach_as(frame->members, SGM_FRM_SOURCE_PHASE, array, sgm_float_array_kind);
    return frame;
}

TEST(FrameInterpolation, ExtremeWeightsKeepOrCopy)
{
    const vocoder v{vocoder::settings{}};
    auto t = interpolation_frame(v, 200.0f, -20.0f, {0.5f});
    const auto o = interpolation_frame(v, 300.0f, -40.0f, {1.0f, 2.0f});
    // Blending at 0.005 would give 200.5 Hz, so an exact 200 shows that the frame was left alone.
    // In the same way 0.995 would give 299.5 rather than 300, and the copy also replaces one phase
    // with two.
    sgm_frame_crossfade_dense(*t->members, *o->members, 0, 0.005, 0.005);
    EXPECT_EQ(t->f0(), 200.0);
    sgm_frame_crossfade_dense(*t->members, *o->members, 0, 0.995, 0.995);
    EXPECT_EQ(t->f0(), 300.0);
    EXPECT_EQ(t->member12_values(), (std::vector<float>{1.0f, 2.0f}));
    EXPECT_EQ(t->member11_values()[7], -40.0f);
}

// The excitation weight and the noise weight are tested apart: a frame is left alone or
// replaced only when both say so.
TEST(FrameInterpolation, UnequalWeightsStillBlendTheOtherPart)
{
    const vocoder v{vocoder::settings{}};
    struct Case {
        double excitation, noise, f0;
    };
    // The pitch follows the excitation weight alone: 200 + 0.005 * 100 = 200.5 and 200 + 0.995 *
    // 100 = 299.5, whatever the noise weight is.
    for (const Case c : {Case{0.005, 0.5, 200.5}, Case{0.5, 0.005, 250.0}, Case{0.995, 0.5, 299.5},
                         Case{0.5, 0.995, 250.0}}) {
        SCOPED_TRACE(testing::Message() << c.excitation << " / " << c.noise);
        auto t = interpolation_frame(v, 200.0f, -20.0f, {0.5f});
        const auto o = interpolation_frame(v, 300.0f, -40.0f, {1.0f});
        const std::vector<float> noise_t = sgm_frame_levels(*t);
        std::vector<float> noise_o(noise_t.size());
        for (std::size_t i = 0; i < noise_o.size(); ++i)
            noise_o[i] = noise_t[i] - 10.0f;
        o->set_levels(noise_o, false);
        sgm_frame_crossfade_dense(*t->members, *o->members, 0, c.excitation, c.noise);
        EXPECT_NEAR(t->f0(), c.f0, 1e-3);
        const std::vector<float> noise = sgm_frame_levels(*t);
        ASSERT_FALSE(noise.empty());
        // Blended in power: between the two, nearer the louder, never at either end.
        EXPECT_LT(noise[0], noise_t[0] - 0.001f);
        // The margins are small because the extreme weights barely move the level. With the other
        // frame 10 dB lower, a noise weight of 0.005 leaves 0.995 + 0.0005 of the power, a drop of
        // about 0.02 dB.
        EXPECT_GT(noise[0], noise_o[0] + 0.001f);
    }
}

// Phases move the shorter way round in both directions: the whole turns between them are
// rounded, not truncated.
TEST(FrameInterpolation, PhaseStepsTakeTheShorterWayRoundBothWays)
{
    const double pi = std::numbers::pi;
    struct Case {
        float from, to;
        double weight, expected;
    };
    // In these cases the lower phase is raised by whole turns until it is nearest the higher one,
    // and the result is not wrapped back. From 3 to -3, the -3 becomes 3.283 and the midpoint is
    // π; 6 / 2π = 0.95 truncated would give no turn and a midpoint of 0.
    const Case cases[] = {
        {3.0f, -3.0f, 0.5, pi}, // 6 apart one way, 2π − 6 the other: they meet at π
        {-3.0f, 3.0f, 0.5, pi},
        {1.0f, 0.5f, 0.25, 0.875},
        {0.5f, 1.0f, 0.25, 0.625},
        {0.0f, 8.2f, 0.5, 2 * pi + (8.2 - 2 * pi) * 0.5}, // 1.3 turns: one whole turn dropped
        {8.2f, 0.0f, 0.5, 8.2 + (2 * pi - 8.2) * 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_NEAR(phase_step(c.from, c.to, c.weight), c.expected, 1e-5);
    }
}

TEST(FrameInterpolation, VoicingCasesOfTheCrossfade)
{
    const vocoder v{vocoder::settings{}};
    auto voiced = interpolation_frame(v, 200.0f, -20.0f, {0.5f, 0.25f});
    const auto unvoiced = interpolation_frame(v, 0.0f, -30.0f, {});
    // The unvoiced side has no pitch or phases to blend, so the voiced ones stay as they are. Only
    // the envelope fades: half the amplitude of -20 dB is -26.02 dB, with nothing added from the
    // -30 dB frame.
    sgm_frame_crossfade_dense(*voiced->members, *unvoiced->members, 0, 0.5, 0.5);
    EXPECT_EQ(voiced->f0(), 200.0);
    EXPECT_EQ(voiced->member12_values(), (std::vector<float>{0.5f, 0.25f}));
    EXPECT_NEAR(voiced->member11_values()[3], -26.02f, 0.05f);

    auto quiet = interpolation_frame(v, 0.0f, -30.0f, {});
    // A shape value other than 1 is attached so that its loss shows: between two unvoiced frames
    // the result reads 1.0, not 2.0 or a blend with it.
    sgm_member_table_attach_as(quiet->members, SGM_FRM_RD, sgm_create_float(2.0f), sgm_float_kind);
    sgm_frame_crossfade_dense(*quiet->members, *unvoiced->members, 0, 0.5, 0.5);
    EXPECT_EQ(quiet->f0(), 0.0);
    EXPECT_EQ(quiet->source_parameter(), 1.0);

    // Both voiced, phases either side of pi meet near pi, not at 0.
    auto a = interpolation_frame(v, 200.0f, -20.0f, {3.1f});
    const auto b = interpolation_frame(v, 220.0f, -20.0f, {-3.1f});
    sgm_frame_crossfade_dense(*a->members, *b->members, 0, 0.5, 0.5);
    // π and -π are the same angle, so the sign is dropped before comparing.
    EXPECT_NEAR(std::fabs(a->member12_values()[0]), std::numbers::pi, 0.01);
    EXPECT_NEAR(a->f0(), 210.0, 1e-4);
}

TEST(FrameInterpolation, RetimingAtFrameTimesCopiesTheFrames)
{
    const vocoder v{vocoder::settings{}};
    vocoder_block block;
    block.encoding = encoding_dense;
    for (int i = 0; i < 3; ++i)
        block.frames.push_back(interpolation_frame(v, 100.0f * static_cast<float>(i + 1), -20.0f, {0.1f}));
    // With the default settings the frames stand 0.005 s apart, so 0.0075 falls halfway between
    // the second and third: (200 + 300) / 2 = 250. The last time lies exactly on the last frame,
    // and an empty list of times gives an empty block.
    const auto retimed = v.retime_block(block, {0.0f, 0.005f, 0.0075f, 0.01f});
    ASSERT_EQ(retimed->size(), 4);
    EXPECT_NEAR(retimed->frames[0]->f0(), 100.0, 1e-4);
    EXPECT_NEAR(retimed->frames[1]->f0(), 200.0, 1e-4);
    EXPECT_NEAR(retimed->frames[2]->f0(), 250.0, 1e-4);
    EXPECT_NEAR(retimed->frames[3]->f0(), 300.0, 1e-4);
    EXPECT_EQ(v.retime_block(block, {})->size(), 0);
}

TEST(FrameInterpolation, PhaseRepairSkipsEndsAndHighHarmonics)
{
    const vocoder v{vocoder::settings{}};
    std::vector<float> steady(30, 0.0f);
    std::vector<float> jumpy(30, 2.0f);
    vocoder_block block;
    block.encoding = encoding_dense;
    block.frames.push_back(interpolation_frame(v, 200.0f, -20.0f, jumpy));
    block.frames.push_back(interpolation_frame(v, 200.0f, -20.0f, steady));
    block.frames.push_back(interpolation_frame(v, 200.0f, -20.0f, jumpy));
    block.frames.push_back(interpolation_frame(v, 200.0f, -20.0f, steady));
    // The 2.0 jump is far above the 0.15 passed here. The first and last frames have a neighbour
    // on one side only and keep their phases.
    v.repair_phases(block, 0.15);
    const auto phases = [&block](std::size_t i) { return static_cast<sgm_frame&>(*block.frames[i]).member12_values(); };
    EXPECT_EQ(phases(0), jumpy);
    EXPECT_EQ(phases(3), steady);
    // Frame 1 sits between two equal neighbours and jumps against both: it takes their phase.
    EXPECT_NEAR(phases(1)[0], 2.0f, 0.01f);
    // At 200 Hz the repair reaches index 24 and stops before index 25; counting index 0 as the
    // fundamental, those are 5000 and 5200 Hz.
    EXPECT_NEAR(phases(1)[24], 2.0f, 0.01f);
    EXPECT_EQ(phases(1)[25], 0.0f);
}

TEST(FrameInterpolation, BlockBlendTakesTheExcitationWeightsForMissingNoiseWeights)
{
    const vocoder v{vocoder::settings{}};
    vocoder_block block;
    vocoder_block other;
    block.encoding = other.encoding = encoding_dense;
    for (int i = 0; i < 2; ++i) {
        block.frames.push_back(interpolation_frame(v, 200.0f, -20.0f, {0.0f}));
        other.frames.push_back(interpolation_frame(v, 300.0f, -40.0f, {0.0f}));
    }
    // Weight 0 must keep the first frame's pitch exactly. At 0.5 two voiced envelopes meet at the
    // mean of their decibels, -30; averaging amplitudes would give about -25.2.
    v.blend_blocks(block, other, {0.0f, 0.5f}, {});
    EXPECT_EQ(block.frames[0]->f0(), 200.0);
    EXPECT_NEAR(block.frames[1]->f0(), 250.0, 1e-4);
    EXPECT_NEAR(static_cast<sgm_frame&>(*block.frames[1]).member11_values()[5], -30.0f, 1e-4);
}

TEST(FrameInterpolation, LogContourDeviationFromItsMovingAverage)
{
    struct Case {
        const char* name;
        std::vector<float> values;
        float half_width;
        std::vector<float> expected;
    };
    // The flat contour must give 0 at its ends too, so values beyond the array may not count as
    // zeros in the average. Zeros inside a contour are gaps, filled even at either end before the
    // logarithm is taken.
    const Case cases[] = {
        {"flat contour", {100.0f, 100.0f, 100.0f}, 1.0f, {0.0f, 0.0f, 0.0f}},
        {"gaps filled before smoothing", {0.0f, 100.0f, 0.0f, 100.0f, 0.0f}, 1.0f, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"empty", {}, 1.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto deviation = log_contour_deviation(c.values.data(), static_cast<int>(c.values.size()), c.half_width);
        ASSERT_EQ(deviation.size(), c.expected.size());
        for (std::size_t i = 0; i < deviation.size(); ++i)
            EXPECT_NEAR(deviation[i], c.expected[i], 0.01f) << i;
    }
    // A peak stands above its average, its neighbours below theirs.
    const float peak[] = {100.0f, 200.0f, 100.0f};
    // Only signs and a loose floor are checked, so the test does not fix the exact shape of the
    // averaging window.
    const auto deviation = log_contour_deviation(peak, 3, 1.0f);
    EXPECT_GT(deviation[1], 0.1f);
    EXPECT_LT(deviation[0], 0.0f);
    EXPECT_LT(deviation[2], 0.0f);
}

} // namespace
} // namespace qlx
