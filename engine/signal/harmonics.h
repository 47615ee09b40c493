#pragma once
// Harmonic rendering and measurement: sums of harmonics centred on a block (direct or through
// one chirp-z transform), measurement from samples, power spectra, the fixed first-order
// high-pass response between source and output, and overlap-add rendering of a frame sequence.
// Frequencies normalised to the sampling rate unless named in Hz. Re-entrant.
#include "engine/signal/frame.h"
#include "engine/signal/options.h"

float* sgm_synth_harmonics(const sgm_synth_options* options, const float* amplitudes, const float* phases, int n,
                           int length, float f0_norm);
float* sgm_synth_harmonics_direct(const float* amplitudes, const float* phases, int count, int n, float f0_norm);
float* sgm_synth_harmonics_block(const float* amplitudes, const float* phases, int count, int n, float f0_norm);
// sgm_synth_harmonics into the caller's y of max(length, 2) floats on a caller-owned scratch of
// sgm_synth_harmonics_work_size(length) floats, bit for bit: for callers that render every frame
// and must not allocate.
int sgm_synth_harmonics_work_size(int length);
void sgm_synth_harmonics_into(const sgm_synth_options* options, const float* amplitudes, const float* phases, int n,
                              int length, float f0_norm, float* y, float* work);
// True when sgm_synth_harmonics takes the block method for count harmonics over length samples.
bool sgm_prefers_block_harmonics(const sgm_synth_options* options, int count, int length);

void sgm_measure_harmonics(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                           float sample_rate);
// The same, bit for bit, with the caller's Blackman window of n values (dsp_window's) and their
// sum, on a scratch of sgm_measure_harmonics_work_size(n) floats: for callers measuring every frame.
int sgm_measure_harmonics_work_size(int n);
void sgm_measure_harmonics_into(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                float sample_rate, const float* window, float window_sum, float* work);
// The same measurement from Goertzel sums in double at the harmonics alone instead of a float
// chirp-z transform of the whole segment, on a scratch of sgm_measure_harmonics_direct_work_size(n)
// doubles: much cheaper for a few harmonics of a long segment, and closer to exact, so not bit
// for bit the same (amplitudes agree to about 1e-5 of the strongest harmonic).
int sgm_measure_harmonics_direct_work_size(int n);
void sgm_measure_harmonics_direct(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                                  float sample_rate, const float* window, float window_sum, double* work);
void sgm_power_spectrum(const float* re, const float* im, int n, float* out, float scale);
void sgm_blackman_power_spectrum(const float* x, int length, int n, float* out);

// H(s) = k s / (s + k) at the frequencies (i + 1) * step Hz; divide applies 1 / H.
void sgm_harmonics_highpass(int count, float* amplitudes, float* phases, int divide, float scale, float step);
void sgm_complex_highpass(int count, float* re, float* im, int divide, float scale, float step);

float* sgm_synth_harmonics_ola(const sgm_synth_options* options, const sgm_frame_sequence* sequence, const float* f0,
                               int frames, int n, float period, float sample_rate);
