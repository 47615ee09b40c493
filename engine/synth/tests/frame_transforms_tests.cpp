#include "engine/synth/frame_transforms.h"
#include "engine/synth/vocoder.h"

#include "engine/signal/frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qlx {
namespace {

control_point transform_controls(double f0, double spectrum_gain, double noise_gain, double formant,
                                 double bend = 0.0)
{
    control_point c;
    c.params = {f0, bend, spectrum_gain, noise_gain, formant, 1.0};
    return c;
}

std::unique_ptr<sgm_frame> transform_test_frame(const vocoder& v, float f0)
{
    std::unique_ptr<sgm_frame> frame(static_cast<sgm_frame*>(v.make_frame(encoding_dense).release()));
    std::vector<float> envelope(1025);
    for (std::size_t j = 0; j < envelope.size(); ++j)
        envelope[j] = -20.0f - 0.04f * static_cast<float>(j);
    frame->set_member11(envelope);
    sgm_member_table_attach_as(frame->members, SGM_FRM_F0, sgm_create_float(f0), sgm_float_kind);
    frame->acoustic = std::make_unique<acoustic_frame>(std::vector<float>{1.0f, f0, 1.0f, -3.0f}, 1, 0);
    return frame;
}

TEST(FrameTransforms, ShapeValuesBendAndMapToTheirAxis)
{
    struct Case {
        double value;
        double amount;
        float bent;
    };
    for (const Case c : {Case{1.0, 0.5, 2.0f}, Case{1.0, -0.5, 0.55f}, Case{1.7, 0.0, 1.7f}, Case{1.0, 1.0, 3.0f}}) {
        SCOPED_TRACE(c.amount);
        EXPECT_NEAR(bend_parameter(c.value, c.amount), c.bent, 1e-6f);
    }
    for (const float v : {0.02f, 0.5f, 1.0f, 1.5f, 2.9f, 3.0f})
        EXPECT_NEAR(axis_to_shape(shape_to_axis(v)), v, 1e-5f) << v;
    EXPECT_EQ(axis_to_shape(1e9f), 3.0f);
    EXPECT_EQ(axis_to_shape(-1e9f), 0.02f);
}

TEST(FrameTransforms, PitchWarpWithEqualFrequenciesKeepsTheSpectrum)
{
    std::vector<float> values(64);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i);
    const float knots[4] = {0.0f, 250.0f, 750.0f, 8000.0f}; // on bin edges
    const std::vector<float> out = warp_pitch_region(knots, knots, values.data(), 64, 8000.0f);
    ASSERT_EQ(out.size(), 64u);
    for (std::size_t i = 0; i < 63; ++i)
        EXPECT_NEAR(out[i], values[i], 1e-3f) << i;
    EXPECT_EQ(out[63], out[62]);
    // Unvoiced knots: the empty first segment maps nothing and nothing is read out of bounds.
    const float unvoiced[4] = {0.0f, 0.0f, 500.0f, 8000.0f};
    EXPECT_NEAR(warp_pitch_region(unvoiced, unvoiced, values.data(), 64, 8000.0f)[10], 10.0f, 1e-3f);
}

// Lowering the pitch from 500 to 250 Hz: what stood at 0 .. 500 Hz now spans 0 .. 250 Hz, what
// stood at 500 .. 1000 Hz spans 250 .. 1000 Hz, and the rest stays. A ramp of bin numbers shows
// which source bin each target bin reads (bins are 125 Hz apart).
TEST(FrameTransforms, PitchWarpMovesTheRegionBelowItsUpperKnot)
{
    std::vector<float> ramp(64);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    const float source[4] = {0.0f, 500.0f, 1000.0f, 8000.0f};
    const float target[4] = {0.0f, 250.0f, 1000.0f, 8000.0f};
    const std::vector<float> out = warp_pitch_region(source, target, ramp.data(), 64, 8000.0f);
    struct Case {
        std::size_t bin;
        double reads;
    };
    for (const Case c : {Case{1, 2.0}, Case{2, 4.0}, Case{5, 6.0}, Case{7, 7.0 + 1.0 / 3.0}, Case{8, 8.0},
                         Case{40, 40.0}, Case{62, 62.0}, Case{63, 62.0}}) {
        SCOPED_TRACE(c.bin);
        EXPECT_NEAR(out[c.bin], c.reads, 1e-4);
    }
}

TEST(FrameTransforms, BreakpointCurveAddsFromItsFirstPoint)
{
    std::vector<float> values(10, 0.0f);
    add_breakpoint_curve(values.data(), 10, {1000.0, 6.0}, 10000.0);
    EXPECT_EQ(values[0], 0.0f);
    for (std::size_t i = 1; i < 10; ++i)
        EXPECT_EQ(values[i], 6.0f) << i;
    std::vector<float> ramp(10, 0.0f);
    add_breakpoint_curve(ramp.data(), 10, {0.0, 0.0, 5000.0, 10.0}, 10000.0);
    EXPECT_NEAR(ramp[2], 4.0f, 1e-6f);
    EXPECT_EQ(ramp[9], 10.0f);
    // A damaged curve's frequency that is not a number stands at 0 Hz.
    std::vector<float> damaged(10, 0.0f);
    add_breakpoint_curve(damaged.data(), 10, {std::nan(""), 3.0}, 10000.0);
    EXPECT_EQ(damaged, std::vector<float>(10, 3.0f));
}

TEST(FrameTransforms, GlottalSourceOfTooFewHarmonicsIsFlat)
{
    const float grid[3] = {0.0f, 100.0f, 200.0f};
    for (const float f0 : {0.0f, 200.0f, 400.0f})
        EXPECT_EQ(glottal_source_db(grid, 3, 1.0f, f0, 300.0f), std::vector<float>(3, 0.0f)) << f0;
}

TEST(FrameTransforms, ControlGainsMoveTheSpectra)
{
    const vocoder v{vocoder::settings{}};
    struct Case {
        const char* name;
        double gain;
        float shift;
    };
    for (const Case c : {Case{"unity", 1.0, 0.0f}, Case{"silent", 0.0001, -100.0f}, Case{"double", 2.0, 6.0194f}}) {
        SCOPED_TRACE(c.name);
        auto frame = v.make_frame(encoding_dense); // unvoiced
        auto& sgm = static_cast<sgm_frame&>(*frame);
        sgm.acoustic = std::make_unique<acoustic_frame>(std::vector<float>{0.0f, 0.0f, 1.0f, -3.0f}, 1, 0);
        const std::vector<float> noise = sgm_frame_levels(sgm);
        v.to_sgm_frame(*frame, transform_controls(220.0, c.gain, c.gain, 1.0));
        const std::vector<float> after = sgm_frame_levels(sgm);
        for (std::size_t i = 0; i < noise.size(); ++i)
            ASSERT_NEAR(after[i], noise[i] + c.shift, 1e-3f) << i;
        EXPECT_EQ(sgm.f0(), 0.0); // unvoiced frames keep their pitch
        EXPECT_EQ(sgm.acoustic->values[1], 220.0f);
    }
}

// A split acoustic frame holds its f0 at value 1; an unsplit one has no f0 to follow.
TEST(FrameTransforms, OnlyASplitAcousticFrameTakesTheNewPitch)
{
    const vocoder v{vocoder::settings{}};
    struct Case {
        const char* name;
        std::int32_t first_size;
        std::vector<float> values;
        std::vector<float> after;
    };
    const Case cases[] = {
        {"split", 1, {0.0f, 0.0f, 1.0f, -3.0f}, {0.0f, 220.0f, 1.0f, -3.0f}},
        {"unsplit", 0, {0.5f, 0.7f, 0.9f}, {0.5f, 0.7f, 0.9f}},
        {"split but cut short", 1, {0.5f}, {0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto frame = v.make_frame(encoding_dense);
        auto& sgm = static_cast<sgm_frame&>(*frame);
        sgm.acoustic = std::make_unique<acoustic_frame>(c.values, c.first_size, 0);
        v.to_sgm_frame(*frame, transform_controls(220.0, 1.0, 1.0, 1.0));
        EXPECT_EQ(sgm.acoustic->values, c.after);
    }
}

// A voiced frame raised from 200 to 300 Hz below the low-pitch threshold (setting 16), its
// shape bent down, written out in double precision: the envelope below 500 Hz above the new
// pitch follows the pitch, the shape value is raised toward 3 then bent, and where the new
// pulse is brighter above 5 kHz the rise is taken out of the envelope, fading in to 8 kHz.
TEST(FrameTransforms, RaisedPitchWarpsTheEnvelopeRaisesTheShapeAndCorrectsTheSource)
{
    vocoder::settings settings;
    settings.low_pitch = 400.0;
    const vocoder v{settings};
    auto frame = transform_test_frame(v, 200.0f);
    const std::vector<float> before = frame->member11_values();
    v.to_sgm_frame(*frame, transform_controls(300.0, 1.0, 1.0, 1.0, -0.5));

    const double shape = 1.0 + (3.0 - 1.0) * 0.5 * (1.0 - 300.0 / 400.0);
    const double bent = shape + (shape - 0.1) * -0.5;
    EXPECT_NEAR(frame->source_parameter(), bent, 1e-6);

    const int bins = 1025;
    const double top = settings.nyquist_frequency;
    const double per_hz = bins / top;
    const std::vector<float> after = frame->member11_values();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(bins));
    // Below 800 Hz each bin reads the source bin of its knot segment (a bin is in the segment its
    // truncated position falls in, and reads the segment's start when it lies before it).
    const double knots_from[3] = {0.0, 200.0, 800.0};
    const double knots_to[3] = {0.0, 300.0, 800.0};
    for (int i = 0; i < 2; ++i) {
        const double h = knots_from[i] * per_hz;
        const double l = (knots_from[i + 1] - knots_from[i]) * per_hz;
        const double y0 = knots_to[i];
        const double y1 = knots_to[i + 1];
        for (int j = static_cast<int>(y0 * per_hz); j < static_cast<int>(y1 * per_hz); ++j) {
            const double p = l / (y1 - y0) * std::max(j * top / bins - y0, 0.0) + h;
            EXPECT_NEAR(after[static_cast<std::size_t>(j)], -20.0 - 0.04 * p, 1e-3) << j;
        }
    }

    std::vector<float> frequencies(bins);
    for (int k = 0; k < bins; ++k)
        frequencies[static_cast<std::size_t>(k)] = static_cast<float>(k) * (1.0f / bins) * static_cast<float>(top);
    const std::vector<float> old_source = glottal_source_db(frequencies.data(), bins, 1.0f, 200.0f, static_cast<float>(top));
    const std::vector<float> new_source =
        glottal_source_db(frequencies.data(), bins, static_cast<float>(bent), 300.0f, static_cast<float>(top));
    // From the bin holding 5 kHz up (the last bin repeats its neighbour after the warp).
    int corrected = 0;
    for (int k = static_cast<int>(5000.0 / top * bins); k < bins - 1; ++k) {
        const auto i = static_cast<std::size_t>(k);
        const double f = frequencies[i];
        double want = before[i];
        if (old_source[i] < new_source[i]) {
            want += (old_source[i] - new_source[i]) * (f < 8000.0 ? (f - 5000.0) / 3000.0 : 1.0);
            ++corrected;
        }
        EXPECT_NEAR(after[i], want, 1e-3) << k;
    }
    EXPECT_GT(corrected, 100);
    for (int k = static_cast<int>(800.0 * per_hz) + 1; k < static_cast<int>(5000.0 / top * bins); ++k)
        EXPECT_EQ(after[static_cast<std::size_t>(k)], before[static_cast<std::size_t>(k)]) << k;
}

// Setting 18 scales the formant factor of voiced frames: with 1.25 the level that stood at
// 4000 Hz moves to 5000 Hz, while the pitch and 8000 Hz stay put.
TEST(FrameTransforms, FormantScaleMovesTheLevelAt4kHz)
{
    const auto level_at = [](const std::vector<float>& envelope, double frequency) {
        return envelope[static_cast<std::size_t>(std::lround(frequency * 1025.0 / 22050.0))];
    };
    for (const double scale : {1.0, 1.25}) {
        SCOPED_TRACE(scale);
        vocoder::settings settings;
        settings.formant_scale = scale;
        const vocoder v{settings};
        auto frame = transform_test_frame(v, 200.0f);
        const std::vector<float> before = frame->member11_values();
        v.to_sgm_frame(*frame, transform_controls(200.0, 1.0, 1.0, 1.0));
        const std::vector<float> after = frame->member11_values();
        EXPECT_NEAR(level_at(after, 4000.0 * scale), level_at(before, 4000.0), 0.05);
        EXPECT_NEAR(level_at(after, 8000.0), level_at(before, 8000.0), 0.05);
        EXPECT_NEAR(level_at(after, 200.0), level_at(before, 200.0), 0.05);
    }
}

TEST(FrameTransforms, VoicedFrameFollowsPitchAndFormantWithoutLosingValues)
{
    const vocoder v{vocoder::settings{}};
    auto frame = transform_test_frame(v, 200.0f);
    v.to_sgm_frame(*frame, transform_controls(300.0, 0.5, 1.0, 1.2));
    EXPECT_EQ(frame->f0(), 300.0);
    const std::vector<float> envelope = frame->member11_values();
    ASSERT_EQ(envelope.size(), 1025u);
    for (const float value : envelope)
        ASSERT_TRUE(std::isfinite(value));
    // Half the spectrum gain: about 6 dB down at the bottom of the envelope.
    EXPECT_NEAR(envelope[0], -20.0f - 6.0194f, 0.5f);
    EXPECT_EQ(frame->acoustic->values[1], 300.0f);

    auto compact = v.make_frame(encoding_compact);
    EXPECT_THROW(v.to_sgm_frame(*compact, transform_controls(300.0, 1.0, 1.0, 1.0)),
                 vocoder::transform_not_implemented);
}

TEST(FrameTransforms, ShiftFrameMovesEnvelopeNoiseShapeAndAcousticValues)
{
    const vocoder v{vocoder::settings{}};
    auto frame = transform_test_frame(v, 200.0f);
    const std::vector<float> envelope = frame->member11_values();
    const std::vector<float> noise = sgm_frame_levels(*frame);
    v.shift_frame(*frame, std::vector<float>(1025, 2.0f), std::vector<float>(noise.size(), -1.0f), 100.0f);
    EXPECT_NEAR(frame->member11_values()[5], envelope[5] + 2.0f, 1e-5f);
    EXPECT_NEAR(sgm_frame_levels(*frame)[5], noise[5] - 1.0f, 1e-5f);
    EXPECT_NEAR(frame->source_parameter(), 3.0, 1e-3);
    EXPECT_NEAR(frame->acoustic->values[3], -3.0f + 2.0f * 0.11515f, 1e-5f);
}

} // namespace
} // namespace qlx
