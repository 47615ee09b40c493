#pragma once
// Shapes one windowed frame of the post-processor's residual into an aspiration frame, in the
// spectrum: fills the comb of dips the harmonic subtraction left at multiples of f0, limits one
// dominant peak and applies the aspiration equaliser. Stateless; the caller owns the buffers.

#include <vector>

namespace qlx {

// segment, re, im and logmag hold n floats (a power of two), workspace 2n; on return re holds the
// shaped frame.
// f0_bins is the analysed f0 in bins (0: unvoiced); eq is (Hz, dB) pairs, flat.
void shape_aspiration_spectrum(const float* segment, float* re, float* im, float* logmag, float* workspace, int n,
                               float f0_bins, float margin, int halfwidth, const std::vector<float>& eq, float strength,
                               float nyquist);
// The same on buffers the caller keeps, so that a steady stream of frames allocates nothing.
struct aspiration_scratch {
    std::vector<float> variance, mean, weight, pattern;
};
void shape_aspiration_spectrum(const float* segment, float* re, float* im, float* logmag, float* workspace, int n,
                               float f0_bins, float margin, int halfwidth, const std::vector<float>& eq, float strength,
                               float nyquist, aspiration_scratch& scratch);
// Multiplies bins 0 to n/2 - 1 by the piecewise-linear decibel curve of the (Hz, dB) pairs.
void apply_spectral_eq(float* re, float* im, int n, const std::vector<float>& eq, float strength, float nyquist);

} // namespace qlx
