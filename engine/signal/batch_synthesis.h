#pragma once
// Renders a whole frame sequence in one call into the mix and its voiced and noise parts, with
// the per-frame models of the streaming synthesizer on whole-signal arrays, and small
// whole-sequence helpers. No state between calls; re-entrant on separate sequences.
#include "engine/signal/frame.h"
#include "engine/signal/options.h"

struct sgm_output {
    int length;
    float sample_rate;
    float* y;        // the mix
    float* y_voiced; // harmonics or glottal pulses
    float* y_noise;  // shaped band noise and waveform inserts
};

// Null when the configuration is incomplete or a frame has neither layer. Voiced frames without
// harmonics gain them from their source layer. Throws sgm_error for a sample rate or frame
// period that gives no hop, or an f0 outside (0, fs/2) other than 0.
sgm_output* sgm_synthesize(const sgm_synth_options* options, sgm_frame_sequence* sequence);
void sgm_delete_output(sgm_output* output);
int sgm_config_is_complete(const sgm_member_table* config);
// Frame count floats (0 where a frame has no f0); null without a frame count.
float* sgm_sequence_f0(const sgm_frame_sequence* sequence, int* count);
void sgm_sequence_normalize_phase(sgm_frame_sequence* sequence, int flag);
void sgm_sequence_advance_phase(sgm_frame_sequence* sequence, int direction);
