#pragma once
// Steps of the signal-model analysis on its residual, shared by its source files.
#include "engine/signal/signal_analysis.h"

#include <vector>

struct sgm_analysis_grid {
    int nx;
    int nfrm;
    float fs;
    float hop;               // seconds
    std::vector<int> centre; // round(l * hop * fs)
};

// Noise envelope and its correction array for every frame, from x and the residual r.
void sgm_analysis_noise_envelopes(const sgm_analysis_grid& grid, const sgm_analysis_options* options,
                                  const float* x, const float* r, const float* f0, sgm_frame_sequence* seq);
// Waveform inserts at the transients of the residual.
void sgm_analysis_transients(const sgm_analysis_grid& grid, const float* r, const float* f0,
                             sgm_frame_sequence* seq, sgm_random_source* source);
