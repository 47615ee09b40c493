/*
 * Builds signal-model frames by hand, moves them between the dense, compact and flat encodings,
 * singly, in blocks and in ranged blocks, and renders some to samples. Ownership depends on the
 * conversion: compact to dense in place gives back the same object, while a conversion to flat
 * returns a new one that the caller must own. Unsupported pairs throw. The rendering tests work
 * around a leading delay: samples appear only after enough frames have gone in, or after finish().
 */
#include "engine/synth/vocoder.h"

#include "engine/signal/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A voiced dense frame at f0 Hz whose envelope falls linearly from 0 dB to -60 dB at the top.
std::unique_ptr<qlx::sgm_frame> vocoder_test_voiced_dense(const qlx::vocoder& v, float f0)
{
    // A dense frame is an sgm_frame, so the pointer is released and owned again under the derived
    // type; the static_cast makes no check at run time.
    std::unique_ptr<qlx::vocoder_frame> made = v.make_frame(qlx::encoding_dense);
    std::unique_ptr<qlx::sgm_frame> frame(static_cast<qlx::sgm_frame*>(made.release()));
    const int bins = v.get_settings().spectrum_bins;
    std::vector<float> envelope(static_cast<std::size_t>(bins));
    for (int j = 0; j < bins; ++j)
        envelope[static_cast<std::size_t>(j)] = -60.0f * static_cast<float>(j) / static_cast<float>(bins);
    frame->set_member11(envelope);
    sgm_member_table_attach_as(frame->members, SGM_FRM_F0, sgm_create_float(f0), sgm_float_kind);
    // One phase for each whole harmonic up to the Nyquist frequency, so f0 must be above zero;
    // 22050 Hz over 200 Hz would give 110.
    const int harmonics = static_cast<int>(v.get_settings().nyquist_frequency / f0);
    sgm_member_table_attach_as(frame->members, SGM_FRM_SOURCE_PHASE, sgm_create_float_array(harmonics),
                               sgm_float_array_kind);
    return frame;
}

TEST(Vocoder, NewFlatFrameHoldsTheDefaultValues)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    const auto frame = v.make_frame(qlx::encoding_flat);
    const auto& values = static_cast<const qlx::encoding_frame&>(*frame).values;
    // Three leading values, 64 from index 3 to 66 and five from 67 to 71 make 72; the checks touch
    // both ends of the two longer runs.
    ASSERT_EQ(values.size(), 72u);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_EQ(values[3], -12.0f);
    EXPECT_EQ(values[66], -12.0f);
    EXPECT_EQ(values[67], 1.0f);
    EXPECT_EQ(values[71], 1.0f);
}

TEST(Vocoder, UnsupportedConversionsAreCaughtAsStandardExceptions)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    struct Case {
        int source;
        int target;
        bool in_place;
    };
    for (const Case c : {Case{0, 0, false}, Case{0, 2, true}, Case{0, 1, false}, Case{1, 1, false}, Case{1, 0, true},
                         Case{2, 2, false}}) {
        // The trace packs the case into one number: source 1, target 0, in place reads 101.
        SCOPED_TRACE(c.source * 100 + c.target * 10 + c.in_place);
        auto frame = v.make_frame(c.source);
        EXPECT_THROW(v.convert_frame(frame.get(), c.target, c.in_place), std::exception);
    }
    EXPECT_EQ(v.convert_frame(nullptr, qlx::encoding_dense, true), nullptr);
    // A flat vector shorter than the codec's layout, and a frame without the members it reads.
    const auto short_flat = v.make_encoding_frame({1.0f, 200.0f, 1.0f});
    EXPECT_THROW(v.convert_frame(short_flat.get(), qlx::encoding_dense, false), qlx::vocoder::conversion_not_implemented);
    qlx::sgm_frame bare(sgm_create_member_table(3), false);
    EXPECT_THROW(v.convert_frame(&bare, qlx::encoding_flat, false), qlx::vocoder::conversion_not_implemented);
}

TEST(Vocoder, FlatEncodingRoundTripsThroughTheCodec)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    auto dense = vocoder_test_voiced_dense(v, 220.0f);
    dense->acoustic = std::make_unique<qlx::acoustic_frame>(std::vector<float>{1.0f, 2.0f});
    // Copied before the conversion, so that a change to the dense frame would show.
    const std::vector<float> envelope = dense->member11_values();
    // In place or not, the flat frame is new and the dense one is left as it was.
    std::unique_ptr<qlx::vocoder_frame> flat(v.convert_frame(dense.get(), qlx::encoding_flat, true));
    ASSERT_NE(flat.get(), dense.get());
    EXPECT_EQ(dense->member11_values(), envelope);
    const auto& values = static_cast<const qlx::encoding_frame&>(*flat).values;
    ASSERT_EQ(values.size(), 72u);
    EXPECT_EQ(values[0], 1.0f);
    EXPECT_EQ(values[1], 220.0f);
    EXPECT_EQ(values[2], 1.0f);
    ASSERT_TRUE(flat->acoustic);
    EXPECT_EQ(flat->acoustic->values, dense->acoustic->values);

    std::unique_ptr<qlx::vocoder_frame> decoded(v.convert_frame(flat.get(), qlx::encoding_dense, false));
    auto& back = static_cast<qlx::sgm_frame&>(*decoded);
    EXPECT_EQ(back.get_encoding(), qlx::encoding_dense);
    EXPECT_NEAR(back.f0(), 220.0, 1e-3);
    EXPECT_EQ(back.member11_values().size(), envelope.size());
    EXPECT_FALSE(back.member12_values().empty());
    EXPECT_EQ(sgm_member_table_get(back.members, SGM_FRM_HARMONICS), nullptr);
    std::unique_ptr<qlx::vocoder_frame> again(v.convert_frame(decoded.get(), qlx::encoding_flat, false));
    const auto& recoded = static_cast<const qlx::encoding_frame&>(*again).values;
    // Only the first eight values from index 3 are compared, and loosely, because the codec does
    // not keep the envelope exactly: a value of -20 may drift by 0.05 + 1 = 1.05.
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(recoded[3 + i], values[3 + i], 0.05f + 0.05f * std::fabs(values[3 + i])) << i;
}

TEST(Vocoder, SignalModelBlockToFlatFillsUnvoicedContours)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    qlx::vocoder_block block;
    block.encoding = qlx::encoding_dense;
    block.frames.push_back(vocoder_test_voiced_dense(v, 200.0f));
    block.frames.push_back(v.make_frame(qlx::encoding_dense));
    block.frames.push_back(vocoder_test_voiced_dense(v, 300.0f));
    std::unique_ptr<qlx::vocoder_block> flat(v.convert_block(block, qlx::encoding_flat, false));
    ASSERT_EQ(flat->size(), 3);
    EXPECT_EQ(flat->encoding, qlx::encoding_flat);
    // The unvoiced middle frame gets a pitch halfway between its neighbours, (200 + 300) / 2 =
    // 250, but its first value stays 0. The way back to dense can thus still tell it from a voiced
    // frame and gives it f0 0 again.
    EXPECT_NEAR(flat->frames[1]->f0(), 250.0, 1e-3);
    EXPECT_EQ(static_cast<qlx::encoding_frame&>(*flat->frames[1]).values[0], 0.0f);

    std::unique_ptr<qlx::vocoder_block> dense(v.convert_block(*flat, qlx::encoding_dense, false));
    EXPECT_EQ(dense->encoding, qlx::encoding_dense);
    EXPECT_NEAR(dense->frames[2]->f0(), 300.0, 1e-3);
    EXPECT_EQ(dense->frames[1]->f0(), 0.0);
    EXPECT_THROW(v.convert_block(*flat, qlx::encoding_dense, true), qlx::vocoder::conversion_not_implemented);

    // The sequence holds member tables of its own, so it has to be deleted by hand, and the block
    // keeps its frames.
    sgm_frame_sequence* sequence = v.to_frame_sequence(block);
    EXPECT_EQ(*sgm_member_int(sequence->config, SGM_CFG_FRAME_COUNT), 3);
    EXPECT_EQ(*sgm_member_float(sequence->frames[2], SGM_FRM_F0), 300.0f);
    EXPECT_NE(sequence->frames[2], static_cast<qlx::sgm_frame&>(*block.frames[2]).members);
    sgm_delete_frame_sequence(sequence);
    EXPECT_THROW(v.to_frame_sequence(*flat), qlx::vocoder::conversion_not_implemented);
}

TEST(Vocoder, UnvoicedCompactFrameOnlySwitchesItsForm)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    auto frame = v.make_frame(qlx::encoding_compact);
    // The returned pointer is the one that frame already owns, so it must not get a second owner.
    qlx::vocoder_frame* same = v.convert_frame(frame.get(), qlx::encoding_dense, true);
    EXPECT_EQ(same, frame.get());
    EXPECT_EQ(frame->get_encoding(), qlx::encoding_dense);
    EXPECT_TRUE(static_cast<qlx::sgm_frame&>(*frame).member11_values().empty());
}

TEST(Vocoder, CompactEnvelopeExpandsBackToTheDenseOne)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    auto dense = vocoder_test_voiced_dense(v, 220.0f);
    const std::vector<float> original = dense->member11_values();

    std::unique_ptr<qlx::vocoder_frame> compact(v.convert_frame(dense.get(), qlx::encoding_compact, false));
    EXPECT_EQ(dense->get_encoding(), qlx::encoding_dense); // the source is left alone
    auto& c = static_cast<qlx::sgm_frame&>(*compact);
    EXPECT_TRUE(c.member11_values().empty());
    // Three samples for each of 100 harmonics, which fits 220 Hz under a limit of 22050 Hz: 22050
    // / 220 = 100.2, cut to 100.
    EXPECT_EQ(c.member17_values().size(), 3u * 100u);

    // In place, the result is the frame that compact already owns, so it can be dropped, and c
    // still refers to the converted frame.
    v.convert_frame(compact.get(), qlx::encoding_dense, true);
    const std::vector<float> back = c.member11_values();
    ASSERT_EQ(back.size(), original.size());
    // A straight envelope survives the cubic wherever compact samples cover it.
    for (std::size_t j = 10; j < 1000; ++j)
        ASSERT_NEAR(back[j], original[j], 0.05f) << j;
}

TEST(Vocoder, ExpandingTooFewSamplesStaysInsideTheEnvelope)
{
    // A single sample has no neighbour to interpolate with, so the result follows a straight
    // slope: -21 at bin 0, one lower per bin, -28 at bin 7. With no samples every bin is -100 and
    // the null pointer is not read.
    const float one[] = {-20.0f};
    const std::vector<float> out = qlx::expand_harmonic_envelope(one, 1, 8, 100.0, 800.0);
    EXPECT_EQ(out, (std::vector<float>{-21, -22, -23, -24, -25, -26, -27, -28}));
    EXPECT_EQ(qlx::expand_harmonic_envelope(nullptr, 0, 3, 100.0, 800.0), (std::vector<float>{-100, -100, -100}));
}

TEST(Vocoder, ContourGapsAreInterpolatedAndEndsHeld)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        std::vector<float> filled;
    };
    // Zero marks a gap here, and NaN counts as one too. The two gaps between 100 and 160 are
    // filled in steps of 60 / 3 = 20, giving 120 and 140, and the ends repeat the nearest value.
    // With no value to start from, the contour stays as it is.
    const Case cases[] = {
        {{0, 100, 0, 0, 160, 0}, {100, 100, 120, 140, 160, 160}},
        {{0, 0, 0}, {0, 0, 0}},
        {{50, nan, 70}, {50, 60, 70}},
        {{0}, {0}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> values = c.values;
        qlx::fill_contour_gaps(values, 0.0f);
        ASSERT_EQ(values.size(), c.filled.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR(values[i], c.filled[i], 1e-4f) << i;
    }
}

// A ranged block converts every frame of its range, the last included, and keeps the range.
TEST(Vocoder, RangedBlocksConvertEveryFrameOfTheirRange)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    // Plain auto copies the vector before the temporary frame dies at the end of the statement; a
    // reference would dangle.
    const auto layout = static_cast<const qlx::encoding_frame&>(*v.make_frame(qlx::encoding_flat)).values;
    std::vector<float> values;
    for (int i = 0; i < 6; ++i) {
        std::vector<float> frame = layout;
        frame[0] = 1.0f;
        frame[1] = 100.0f + 20.0f * static_cast<float>(i);
        frame[2] = 1.0f;
        values.insert(values.end(), frame.begin(), frame.end());
    }
    const qlx::acoustic_block source(values, static_cast<int>(layout.size()), 0.005);
    const qlx::ranged_acoustic_block ranged(source);
    // The end is exclusive: frames 2, 3 and 4, at 140, 160 and 180 Hz. The converted block still
    // reports size 6, and frame_at takes the index in the whole block, not in the range.
    const qlx::ranged_acoustic_block middle(ranged, 2, 5);

    const std::unique_ptr<qlx::ranged_vocoder_block> flat = v.ranged_block_from_acoustic(middle);
    ASSERT_EQ(flat->size(), 6);
    EXPECT_EQ(flat->range_begin, 2);
    EXPECT_EQ(flat->range_end, 5);
    std::unique_ptr<qlx::ranged_vocoder_block> dense(v.convert_ranged_block(*flat, qlx::encoding_dense, false));
    for (const qlx::ranged_vocoder_block* block : {flat.get(), dense.get()}) {
        SCOPED_TRACE(block->encoding);
        for (int i = 2; i < 5; ++i) {
            const qlx::vocoder_frame* frame = block->frame_at(i);
            ASSERT_NE(frame, nullptr) << i;
            EXPECT_NEAR(frame->f0(), 100.0 + 20.0 * i, 1e-3) << i;
        }
    }
    EXPECT_EQ(dense->encoding, qlx::encoding_dense);
    EXPECT_EQ(dense->frame_at(4)->get_encoding(), qlx::encoding_dense);
}

TEST(Vocoder, CompactBlockConvertsToDenseInPlace)
{
    const qlx::vocoder v{qlx::vocoder::settings{}};
    auto block = v.make_block(qlx::encoding_compact, 3);
    // The result is the block itself, so wrapping it in another unique_ptr would delete it twice.
    EXPECT_EQ(v.convert_block(*block, qlx::encoding_dense, true), block.get());
    EXPECT_EQ(block->encoding, qlx::encoding_dense);
    for (const auto& frame : block->frames)
        EXPECT_EQ(frame->get_encoding(), qlx::encoding_dense);
    // Blocks have no in-place form for dense to flat, unlike a single frame, where the flag is
    // accepted and a new frame returned.
    EXPECT_THROW(v.convert_block(*block, qlx::encoding_flat, true), qlx::vocoder::conversion_not_implemented);
}

TEST(Vocoder, FirstSamplesWaitForTheLeadingDelay)
{
    qlx::vocoder v{qlx::vocoder::settings{}};
    auto frame = vocoder_test_voiced_dense(v, 200.0f);
    float sample = 0.0f;
    EXPECT_EQ(v.read_sample(sample), 0);

    int rendered = 0;
    // The cap ends the loop if no sample ever arrives.
    while (v.available() == 0 && rendered < 100) {
        v.render_frame(*frame);
        ++rendered;
    }
    // 2048 samples are more than nine frames of 220.5 samples.
    EXPECT_GE(rendered, 9);
    ASSERT_GT(v.available(), 0);
    const int ready = v.available();
    int read = 0;
    float harmonic = 0.0f;
    float noise = 0.0f;
    // Each call takes one sample from both parts, so the count must equal what available()
    // reported.
    while (v.read_sample_pair(harmonic, noise) == 1) {
        ASSERT_TRUE(std::isfinite(harmonic) && std::isfinite(noise));
        ++read;
    }
    EXPECT_EQ(read, ready);
    EXPECT_EQ(v.available(), 0);
}

TEST(Vocoder, FinishedStreamsHandOutEveryFrameAndNothingAfter)
{
    // Three frames are about 661 samples, fewer than the 2048 of delay, so they come out only
    // because finish() flushes them; 40 frames are 8820 and pass the delay.
    for (const int frames : {3, 40}) {
        SCOPED_TRACE(frames);
        qlx::vocoder v{qlx::vocoder::settings{}};
        auto frame = vocoder_test_voiced_dense(v, 200.0f);
        for (int i = 0; i < frames; ++i)
            v.render_frame(*frame);
        v.finish();
        // After finish(), a further frame and a second finish() must add nothing to the stream.
        v.render_frame(*frame);
        v.finish();
        std::size_t read = 0;
        for (float sample = 0.0f; v.read_sample(sample) == 1;)
            ++read;
        // The hop grid rounds each hop to whole samples.
        EXPECT_NEAR(static_cast<double>(read), frames * 220.5, 2.0);
        EXPECT_EQ(v.available(), 0);
    }
}

} // namespace
