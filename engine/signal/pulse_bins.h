#pragma once
// Per-bin steps of the pulse train. Each takes eight bins at a time on processors with AVX2
// (chosen at run time); elsewhere the arc tangents and the pulse sum take four, the other steps
// one. The results are the same either way. Re-entrant.
#include "engine/signal/frame.h"

// out[k] = k * scale / divisor for k < n.
void sgm_pulse_ramp(float* out, int n, float scale, float divisor);
// The angle of (cosines[k], sines[k]) to about 1.5e-7 rad, 0 where both are 0, for k < n.
void sgm_pulse_residual_angles(const float* sines, const float* cosines, float* out, int n);
// magnitude[k] = nyquist / (a0 * bins[k]) * lf[k - 1] for the bins 1 .. half.
void sgm_pulse_magnitudes(const float* lf, const float* bins, float a0, float nyquist, int half, float* magnitude);
// Adds one pulse's spectrum into re and im for the bins 1 .. half; step is 2 pi t / nfft for a
// pulse at sample t.
void sgm_pulse_add(const float* residual, const float* theta, const float* magnitude, float step, int half, float* re,
                   float* im);
// Scales bins 0 .. n - 1 of re and im by the level in dB (times ln 10 / 20) and, where shape is
// not null and a bin lies at or below its cutoff, by the shape's slope.
void sgm_pulse_apply_levels(const float* level, const float* bins, const sgm_pulse_callback* shape, int n, float* re,
                            float* im);
