#pragma once
// The filter toolkit: named windows, FIR design by frequency sampling, convolution, a
// direct-form IIR filter, a direct inverse DFT and a Lanczos resampler. Results are allocated
// by the callee and freed by the caller; re-entrant.

// "hanning", "hamming", "blackman", "blackman_harris"; any other name is rectangular.
// quality >= 3 evaluates exactly, lower qualities with the fast cosine.
float* dsp_window(const char* name, int n, int quality);
// The same into the caller's n floats.
void dsp_window_into(const char* name, int n, int quality, float* w);
// kind "lowpass", "highpass", "bandpass" or "bandstop"; f1, f2 in cycles per sample.
float* dsp_fir_design(int n, const char* kind, const char* window, float f1, float f2);
// Full linear convolution: n + m - 1 values.
float* dsp_convolve(const float* x, const float* h, int n, int m);
// y[i] = sum b[j] x[i-j] - sum_{j>=1} a[j] y[i-j] from a zero state; a[0] is taken as 1.
// Returns n + max(nb, na) - 1 values, the first n being the output.
float* dsp_iir_filter(const float* b, int nb, const float* a, int na, const float* x, int n);
// x[b] = (1/n) sum X[i] exp(+j 2 pi i b / n); null inputs read as zeros, null outputs are skipped.
void dsp_idft(const float* re, const float* im, float* out_re, float* out_im, int n);
// Changes the rate by ratio (output rate / input rate); the result's length goes to *out_count.
float* dsp_resample(const float* x, int n, int* out_count, float ratio);
