#pragma once
// Spectral envelopes of harmonic frames: envelopes from harmonic amplitudes, minimum phase at
// the harmonics, moves between frequency axes and the harmonic-to-noise comparison of a frame.
// Returned arrays are malloc'd; re-entrant.
#include "engine/signal/member_table.h"

#include <vector>

float* sgm_warped_axis(int count, float low, float high, float warp);
float* sgm_sample_spectrum(const float* spectrum, int bins, const float* axis, int points, float limit);
float* sgm_resample_to_grid(const float* x, const float* y, int pairs, int n, float limit);
float* sgm_peak_spectrum(const float* amplitudes, int count, int n, float f0_norm);
float* sgm_harmonic_envelope(const float* amplitudes, int count, int n, float f0_norm);
// One phase per harmonic of the minimum-phase response through the amplitudes (count may be 0).
float* sgm_minimum_phase(const float* amplitudes, int count);
// The same into the caller's count phases, on buffers the caller keeps between calls.
struct sgm_minimum_phase_scratch {
    std::vector<float> positions, logs, bins, half, spectrum, work, zeros, cepstrum, folded_re, phi;
};
void sgm_minimum_phase_into(const float* amplitudes, int count, float* phases, sgm_minimum_phase_scratch& scratch);
float* sgm_frame_noise_ratio(const sgm_member_table* frame, const sgm_member_table* config, int as_fraction);
