/*
 * Checks the conversion between harmonic amplitudes and the source layer, which describes a frame
 * by its Rd, a vocal tract envelope and source phases. Sequences come from steady_sequence, with
 * harmonics computed from a known Rd where the estimate is to be verified. The conversion works on
 * a whole sequence in place, while the way back takes one frame and needs the config that the
 * forward step has updated.
 */
#include "engine/signal/source_layer.h"

#include "engine/signal/errors.h"
#include "engine/signal/glottal.h"
#include "engine/signal/harmonics.h"
#include "engine/signal/layers.h"
#include "engine/signal/tests/sequence_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace source_layer_tests {
// Harmonic amplitudes of the glottal flow (the LF derivative's spectrum over the harmonic number)
// of a source at Rd, through the fixed high-pass response.
std::vector<float> lf_harmonics(float rd, float f0, int count, float scale)
{
    std::vector<float> freq(count);
    for (int j = 0; j < count; ++j)
        freq[j] = (j + 1) * f0;
    dsp_lf_params lf;
    // The period is 1 / f0 seconds, so the spectrum is sampled at multiples of the source's own
    // fundamental.
    dsp_lf_from_rd(&lf, rd, 1.0f / f0, 1.0f);
    float* m = dsp_lf_spectrum(freq.data(), count, nullptr, lf);
    std::vector<float> a(m, m + count);
    // Integrating the derivative divides its spectrum by frequency, here by the harmonic number;
    // harmonic 4 is divided by 4.
    for (int j = 0; j < count; ++j)
        a[j] /= static_cast<float>(j + 1);
    std::free(m);
    sgm_harmonics_highpass(count, a.data(), nullptr, 0, scale, f0);
    return a;
}
} // namespace source_layer_tests

TEST(SourceLayer, RecoversRdAndConvertsBackToTheHarmonics)
{
    const float fs = 16000, f0 = 150, rd = 1.2f;
    const auto a = source_layer_tests::lf_harmonics(rd, f0, 40, 1.5f);
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(12, 0.005f, fs, f0, a);
    *sgm_member_float(seq->frames[0], SGM_FRM_F0) = 0.0f; // unvoiced: takes its Rd from the neighbours
    sgm_sequence_to_source_layer(seq, 1024);
    // A transform of 1024 points has 1024 / 2 + 1 = 513 bins, and the config records this for the
    // way back.
    EXPECT_EQ(*sgm_member_int(seq->config, SGM_CFG_SPECTRUM_SIZE), 513);
    for (int l = 0; l < 12; ++l)
        EXPECT_NEAR(*sgm_member_float(seq->frames[l], SGM_FRM_RD), rd, 0.06f) << l;
    EXPECT_EQ(sgm_member_float_array(seq->frames[0], SGM_FRM_VT_ENVELOPE), nullptr);
    // The work is done on a copy without its harmonics, so the values compared below can only come
    // from the source layer.
    sgm_member_table* frame = sgm_copy_member_table(seq->frames[6]);
    EXPECT_EQ(sgm_float_array_length(sgm_member_float_array(frame, SGM_FRM_VT_ENVELOPE)), 513);
    EXPECT_EQ(sgm_float_array_length(sgm_member_float_array(frame, SGM_FRM_SOURCE_PHASE)), 40);
    sgm_member_table_remove(frame, SGM_FRM_HARMONICS);
    sgm_frame_to_harmonic_layer(frame, seq->config);
    const auto* back = static_cast<const sgm_harmonics*>(sgm_member_table_get(frame, SGM_FRM_HARMONICS));
    ASSERT_NE(back, nullptr);
    // 1.5 dB is a ratio of about 1.19, checked for the harmonics up to 1500 Hz.
    for (int k = 0; k < 10; ++k)
        EXPECT_NEAR(20 * std::log10(back->amplitudes[k] / a[k]), 0.0, 1.5) << k; // within 1.5 dB
    sgm_delete_member_table(frame);
    sgm_delete_frame_sequence(seq);
}

TEST(SourceLayer, UnvoicedSequenceGetsRdZeroOnly)
{
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(5, 0.005f, 16000, 0, {});
    // A stale Rd in one frame shows that the conversion overwrites a present value as well as
    // filling in a missing one.
    sgm_member_table_attach_as(seq->frames[2], SGM_FRM_RD, sgm_create_float(2.0f), sgm_float_kind);
    sgm_sequence_to_source_layer(seq, 512);
    for (int l = 0; l < 5; ++l) {
        EXPECT_EQ(*sgm_member_float(seq->frames[l], SGM_FRM_RD), 0.0f); // replaced
        EXPECT_EQ(sgm_member_table_get(seq->frames[l], SGM_FRM_SOURCE_PHASE), nullptr);
    }
    sgm_delete_frame_sequence(seq);
}

TEST(SourceLayer, RefusesWhatItCannotConvert)
{
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(4, 0.005f, 16000, 200, {0.5f, 0.2f});
    sgm_sequence_to_source_layer(seq, 1000); // not a power of two: unchanged
    EXPECT_EQ(sgm_member_table_get(seq->frames[1], SGM_FRM_RD), nullptr);
    *sgm_member_float(seq->frames[2], SGM_FRM_F0) = NAN;
    // Frame 1 comes before the bad frame 2 and yet has no Rd afterwards: the refusal leaves no
    // half-converted sequence behind.
    EXPECT_THROW(sgm_sequence_to_source_layer(seq, 1024), sgm_error);
    EXPECT_EQ(sgm_member_table_get(seq->frames[1], SGM_FRM_RD), nullptr);
    *sgm_member_float(seq->frames[2], SGM_FRM_F0) = 200;
    // Like the wrong transform size, this is declined without an exception, so a caller has to
    // look for the Rd to know whether anything was converted.
    sgm_member_table_remove(seq->frames[3], SGM_FRM_HARMONICS); // a voiced frame without harmonics
    sgm_sequence_to_source_layer(seq, 1024);
    EXPECT_EQ(sgm_member_table_get(seq->frames[1], SGM_FRM_RD), nullptr);
    sgm_delete_frame_sequence(seq);
}
