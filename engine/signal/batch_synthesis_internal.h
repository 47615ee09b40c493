#pragma once
// Parts of the batch synthesis, shared by its source files.
#include "engine/signal/batch_synthesis.h"

struct sgm_batch_grid {
    float hop; // seconds
    float fs;
    int L; // hop in samples
    int n; // output length
    int nfrm;
};

// Voiced part by glottal pulses cross-faded with harmonics; n samples (malloc'd).
float* sgm_batch_pulse_part(const sgm_synth_options* options, sgm_frame_sequence* sequence, const float* f0,
                            const sgm_batch_grid& grid);
// Shaped band noise of every channel with the waveform inserts blended in; n samples (malloc'd).
float* sgm_batch_noise_part(const sgm_synth_options* options, const sgm_frame_sequence* sequence, const float* f0,
                            const sgm_batch_grid& grid);
