/*
 * Runs whole frame sequences through the batch synthesizer and checks the voiced, noise and summed
 * outputs. A test builds a steady sequence from the fixture, edits members of single frames,
 * synthesizes and compares samples or energies; one also feeds the result back through the
 * analysis. At 16 kHz with a 5 ms hop, frame i falls on sample 80 i, which most sample ranges
 * below are built from. Members attached to a frame or to the config belong to that table and go
 * when the sequence is deleted.
 */
#include "engine/signal/batch_synthesis.h"

#include "engine/signal/errors.h"
#include "engine/signal/signal_analysis.h"
#include "engine/signal/source_layer.h"
#include "engine/signal/tests/sequence_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

TEST(BatchSynthesis, AnalysingTheSynthesisRecoversF0AndAmplitudes)
{
    const float fs = 16000, hop = 0.005f, f0 = 200;
    const int nfrm = 60;
    const std::vector<float> amplitudes = {0.5f, 0.3f, 0.2f, 0.1f};
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(nfrm, hop, fs, f0, amplitudes);
    sgm_synth_options* synth = sgm_create_synth_options(fs);
    sgm_output* out = sgm_synthesize(synth, seq);
    ASSERT_NE(out, nullptr);
    // The output runs one hop past the frame count: 0.005 * 61 * 16000 = 4880 samples.
    ASSERT_EQ(out->length, static_cast<int>(std::round(hop * (nfrm + 1) * fs)));
    for (int i = 0; i < out->length; ++i)
        ASSERT_EQ(out->y_noise[i], 0.0f); // envelopes at -120 dB shape no noise

    sgm_analysis_options* options = sgm_create_analysis_options();
    options->frame_period = hop;
    // The track starts at 204 Hz. sgm_analyze writes the refined values back into this array,
    // which is why it is checked after the call.
    std::vector<float> track(nfrm, f0 * 1.02f); // refinement pulls it back to 200 Hz
    sgm_random_source source = sgm_seeded_random_source(1);
    sgm_frame_sequence* back =
        sgm_analyze(options, out->y, out->length, track.data(), nullptr, nfrm, fs, nullptr, nullptr, &source);
    // Ten frames are left out at both ends, where the analysis window can reach past the signal or
    // into its onset and decay.
    for (int i = 10; i < nfrm - 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(track[i], f0, 0.5f);
        const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(back->frames[i], SGM_FRM_HARMONICS));
        ASSERT_NE(h, nullptr);
        ASSERT_GE(h->count, 4);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(h->amplitudes[k], amplitudes[k], 0.01f + 0.02f * amplitudes[k]) << k;
        // Index 5 is the sixth harmonic at 1200 Hz. Only four were synthesized, so little may be
        // measured there.
        EXPECT_LT(h->amplitudes[5], 0.01f);
    }
    sgm_delete_frame_sequence(back);
    sgm_delete_analysis_options(options);
    sgm_delete_output(out);
    sgm_delete_synth_options(synth);
    sgm_delete_frame_sequence(seq);
}

TEST(BatchSynthesis, IncompleteSequencesAndBadNumbers)
{
    // Two kinds of failure are kept apart: a missing member makes the synthesizer return null,
    // while a number it cannot use throws sgm_error. Each defect is repaired before the next one
    // is made, so a check cannot pass because of an earlier defect.
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(4, 0.005f, 16000, 200, {0.5f});
    sgm_synth_options* synth = sgm_create_synth_options(16000);
    sgm_member_table_remove(seq->frames[2], SGM_FRM_HARMONICS); // a voiced frame with neither layer
    EXPECT_EQ(sgm_synthesize(synth, seq), nullptr);
    // The table takes over the new harmonics, so they are not freed here.
    sgm_member_table_attach_as(seq->frames[2], SGM_FRM_HARMONICS, sgm_create_harmonics(1), sgm_harmonics_kind);
    *sgm_member_float(seq->frames[1], SGM_FRM_F0) = NAN;
    EXPECT_THROW(sgm_synthesize(synth, seq), sgm_error);
    *sgm_member_float(seq->frames[1], SGM_FRM_F0) = 9000; // above Nyquist
    EXPECT_THROW(sgm_synthesize(synth, seq), sgm_error);
    *sgm_member_float(seq->frames[1], SGM_FRM_F0) = 200;
    synth->sample_rate = 0;
    EXPECT_THROW(sgm_synthesize(synth, seq), sgm_error);
    synth->sample_rate = 16000;
    sgm_member_table_remove(seq->config, SGM_CFG_CHANNEL_EDGES);
    EXPECT_EQ(sgm_config_is_complete(seq->config), 0);
    EXPECT_EQ(sgm_synthesize(synth, seq), nullptr);
    sgm_delete_synth_options(synth);
    sgm_delete_frame_sequence(seq);
}

TEST(BatchSynthesis, PulseModeSkipsHarmonicOnlyFrames)
{
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(6, 0.005f, 16000, 200, {0.5f, 0.2f});
    sgm_synth_options* synth = sgm_create_synth_options(16000);
    // These frames have not been through sgm_sequence_to_source_layer, so there is nothing to
    // build pulses from and the voiced output stays exactly zero.
    synth->pulse_synthesis = 1;
    sgm_output* out = sgm_synthesize(synth, seq);
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < out->length; ++i)
        ASSERT_EQ(out->y_voiced[i], 0.0f);
    sgm_delete_output(out);
    sgm_delete_synth_options(synth);
    sgm_delete_frame_sequence(seq);
}

TEST(BatchSynthesis, NoiseShapingAndInserts)
{
    const float fs = 16000, hop = 0.005f;
    // An f0 of zero and no amplitudes leave the voiced part out, so what is measured in y_noise
    // comes from the noise and the insert alone.
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(10, hop, fs, 0, {});
    for (int i = 0; i < 10; ++i) {
        auto* noise = static_cast<sgm_noise*>(sgm_member_table_get(seq->frames[i], SGM_FRM_NOISE));
        // Frames 0 .. 4 are audible at -40 dB. The others lie at -110 dB, under the -100 dB limit
        // below which no noise is shaped, so the output there can be compared with exact zeros.
        for (int k = 0; k < noise->envelope_size; ++k)
            noise->envelope[k] = i < 5 ? -40.0f : -110.0f;
        for (int c = 0; c < noise->channel_count; ++c)
            noise->level[c] = 1.0f;
    }
    // With an insert of constant 1, an output sample equals the fade gain applied to it.
    const std::vector<float> ones(100, 1.0f);
    sgm_waveform* insert = sgm_create_waveform(ones.data(), 100, fs);
    // The start time counts from the frame that holds the insert, so zero puts its first sample at
    // 8 * 80 = 640.
    insert->start_time = 0.0f;
    sgm_member_table_attach_as(seq->frames[8], SGM_FRM_WAVEFORM, insert, sgm_waveform_kind);
    sgm_synth_options* synth = sgm_create_synth_options(fs);
    sgm_output* out = sgm_synthesize(synth, seq);
    ASSERT_NE(out, nullptr);
    double early = 0;
    // Samples 80 .. 239 lie well within the loud frames, clear of the start of the signal and of
    // the change at frame 5.
    for (int i = 80; i < 240; ++i)
        early += out->y_noise[i] * out->y_noise[i];
    EXPECT_GT(early, 0.0);
    // Frames 5 .. 9 lie below -100 dB: past frame 4's block only the insert remains.
    const int s0 = static_cast<int>(std::round(8 * hop * fs));
    for (int i = 7 * 80; i < s0; ++i)
        ASSERT_EQ(out->y_noise[i], 0.0f) << i;
    // A 100-sample insert fades in over 64 samples and out from sample m - 63 = 37 on.
    EXPECT_NEAR(out->y_noise[s0 + 10], 10.0f / 64, 1e-6);
    EXPECT_NEAR(out->y_noise[s0 + 36], 36.0f / 64, 1e-6);
    // Sample 50 lies in both fades. The fade in gives 50 / 64 and the fade out (100 - 50) / 64,
    // the same value; multiplying the two would give about 0.61, so the gains are not combined.
    EXPECT_NEAR(out->y_noise[s0 + 50], 50.0f / 64, 1e-6);
    EXPECT_NEAR(out->y_noise[s0 + 99], 1.0f / 64, 1e-6);
    // The sum is compared exactly, so y must be formed from the same float values that are
    // returned in the two parts.
    for (int i = 0; i < out->length; ++i)
        ASSERT_EQ(out->y[i], out->y_noise[i] + out->y_voiced[i]);
    sgm_delete_output(out);
    sgm_delete_synth_options(synth);
    sgm_delete_frame_sequence(seq);
}

TEST(BatchSynthesis, SequenceHelpers)
{
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(3, 0.01f, 16000, 100, {1.0f});
    int count = 0;
    float* f0 = sgm_sequence_f0(seq, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(f0[2], 100.0f);
    std::free(f0);
    const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(seq->frames[1], SGM_FRM_HARMONICS));
    // The value is copied first because h points into the frame and the calls below change its
    // phases in place.
    const float before = h->phases[0];
    sgm_sequence_advance_phase(seq, 1);
    // Frame 1 advances by hop * 2 pi * (f0_0 + f0_1) = 2 pi * 2 cycles.
    EXPECT_NEAR(std::remainder(h->phases[0] - before, 2 * M_PI), 0.0, 1e-4);
    sgm_sequence_normalize_phase(seq, 0);
    EXPECT_NEAR(h->phases[0], 0.0f, 1e-6);
    sgm_delete_frame_sequence(seq);
}

TEST(BatchSynthesis, PulseModeCrossFadesBetweenHarmonicsAndPulses)
{
    const float fs = 16000, hop = 0.005f, f0 = 150;
    const int nfrm = 40;
    // Fifty harmonics of 150 Hz reach 7500 Hz, just under the Nyquist frequency of 8000 Hz.
    std::vector<float> amplitudes(50);
    for (int k = 0; k < 50; ++k)
        amplitudes[k] = 0.3f / static_cast<float>(k + 1);
    sgm_frame_sequence* seq = sequence_fixture::steady_sequence(nfrm, hop, fs, f0, amplitudes);
    // The conversion gives the frames the source layer that pulses are made from, so it has to
    // come before the pulse synthesis.
    sgm_sequence_to_source_layer(seq, 512);
    for (int i = 10; i < 30; ++i)
        sgm_member_table_attach_as(seq->frames[i], SGM_FRM_PULSE_MODE, sgm_create_int(1), sgm_int_kind);
    sgm_synth_options* synth = sgm_create_synth_options(fs);
    // The same sequence is synthesized twice with just the option changed, so any difference
    // between the outputs comes from pulse mode.
    sgm_output* harmonic = sgm_synthesize(synth, seq);
    synth->pulse_synthesis = 1;
    sgm_output* pulses = sgm_synthesize(synth, seq);
    ASSERT_NE(harmonic, nullptr);
    ASSERT_NE(pulses, nullptr);
    auto energy = [](const float* y, int from, int to) {
        double e = 0;
        for (int i = from; i < to; ++i)
            e += static_cast<double>(y[i]) * y[i];
        return e;
    };
    const int L = 80;
    // Before pulse mode only the harmonics sound; well inside it (three pulse frames on) the pulses.
    EXPECT_NEAR(energy(pulses->y_voiced, 2 * L, 9 * L) / energy(harmonic->y_voiced, 2 * L, 9 * L), 1.0, 0.05);
    // The summed squared difference must exceed 1 % of the harmonic energy, which shows that the
    // pulses really replaced the harmonics in this range.
    double difference = 0;
    for (int i = 18 * L; i < 28 * L; ++i)
        difference += std::pow(pulses->y_voiced[i] - harmonic->y_voiced[i], 2);
    EXPECT_GT(difference, 1e-2 * energy(harmonic->y_voiced, 18 * L, 28 * L));
    // Pulses follow the source model and need not match the harmonics sample by sample, so the
    // energies are merely held within a factor of about three.
    const double ratio = energy(pulses->y_voiced, 18 * L, 28 * L) / energy(harmonic->y_voiced, 18 * L, 28 * L);
    EXPECT_GT(ratio, 0.3);
    EXPECT_LT(ratio, 3.0);
    for (int i = 0; i < pulses->length; ++i)
        ASSERT_TRUE(std::isfinite(pulses->y[i])) << i;
    sgm_delete_output(harmonic);
    sgm_delete_output(pulses);
    sgm_delete_synth_options(synth);
    sgm_delete_frame_sequence(seq);
}
