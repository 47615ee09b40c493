#pragma once
// Complex FFT of power-of-two sizes: in-place split-radix transforms on interleaved data and
// the split real/imaginary front end. No tables, no state, no allocation; re-entrant.

// n counts floats (2N for N complex points). sign < 0: exp(-) sum, otherwise exp(+) sum; unscaled.
void split_radix_fft(int n, int sign, float* a);
void split_radix_fft_pos(int n, float* a);
void split_radix_fft_neg(int n, float* a);

// n points; work holds 2n floats. direction < 0: forward, unscaled; otherwise inverse, scaled by 1/n.
// A null input reads as zeros, a null output is skipped; outputs may alias inputs.
void dsp_fft(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float* work,
             float direction);
