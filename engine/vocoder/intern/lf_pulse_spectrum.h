#pragma once
// Harmonic magnitudes and phases of one period of an LF glottal flow derivative pulse shaped
// by Rd: the k-th frequency is evaluated on a 200 Hz reference pulse (T0 = 5 ms) scaled by
// 200 / reference, and magnitudes are normalised to 1 at twice the reference. Re-entrant.

namespace nhv {

void lf_pulse_spectrum(float* magnitudes, float* phases, const float* frequencies, int count, float rd,
                       float reference);

} // namespace nhv
