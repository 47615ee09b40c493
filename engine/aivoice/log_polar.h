#pragma once
// Packed half spectra of a real transform (element 0 the 0 Hz value, element 1 unused, elements
// 2k and 2k + 1 bin k) to natural-log magnitudes and phases and back, through the fast
// approximations, and an additive decibel curve over the log magnitudes. Stateless; the callers
// own the arrays (n/2 entries each).

#include <vector>

namespace qlx {

void spectrum_to_log_polar(float* log_magnitude, float* phase, const float* buffer, int n);
void spectrum_from_log_polar(float* buffer, const float* log_magnitude, const float* phase, int n);
// Adds the piecewise-linear curve of the (Hz, dB) pairs to bins 0 to s/2 - 1 of l, flat after the
// last pair.
void add_spectral_eq_log(float* l, int s, const std::vector<float>& pairs, float strength, float nyquist);

} // namespace qlx
