#pragma once
// Spectra off the power-of-two grid: the chirp-z transform, sums of sinusoids centred on a
// frame, and a direct orthonormal DCT-II. Re-entrant; returned arrays are calloc'd.

// X[k] = sum_j z[j] exp(-i w j k), k < n. Null inputs read as zeros, null outputs are skipped;
// outputs may alias inputs.
void dsp_chirp_z(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float w);
// The same on a caller-owned scratch of dsp_chirp_z_work_size(n) floats, for callers that
// transform every frame and must not allocate.
int dsp_chirp_z_work_size(int n);
void dsp_chirp_z_work(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float w,
                      float* work);
// a[k] *= c[k] for m complex values stored re, im, re, im, ...
void dsp_multiply_spectra(float* a, const float* c, int m);
// y[k] = sum_c amp[c] cos(2 pi freq[c] / rate * (k - n/2) + phase[c]), k < n.
float* dsp_cosine_sum(const float* freq, const float* amp, const float* phase, int count, int rate, int n);
// The same for the frequencies (c + 1) * f0, into the caller's y of max(n, 2) floats.
void dsp_harmonic_cosine_sum(float f0, const float* amp, const float* phase, int count, int rate, int n, float* y);
// The same sum by Horner's scheme over the complex amplitudes at each sample's e^(i w0 (k - n/2)),
// eight samples at a time: several times cheaper than the rows' recurrences, within about 1e-6 of
// the sum of the amplitudes from the exact sum (as the recurrences are), but not the same bits.
void dsp_harmonic_sum_horner(float f0, const float* amp, const float* phase, int count, int rate, int n, float* y);
float* dsp_dct_ortho(const float* x, int n);
