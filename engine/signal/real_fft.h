#pragma once
// Real-data transforms on the complex FFT: the packed real FFT, DCT-II/III, DST-II/III and the
// even- and odd-symmetric DCT-I and DST-I. In place, unscaled, power-of-two n >= 2; re-entrant.

// sign >= 0: forward to the packed spectrum (a[0] DC, a[1] Nyquist, a[2k] + i a[2k+1] the exp(+)
// sum of bin k); sign < 0: inverse, returning n/2 times the signal.
void split_radix_rfft(int n, int sign, float* a);
// sign < 0: DCT-II; otherwise DCT-III with a[0] at full weight.
void split_radix_dct(int n, int sign, float* a);
// sign < 0: DST-II (a[0] receives S[n]); otherwise DST-III (a[0] supplies x_n).
void split_radix_dst(int n, int sign, float* a);
// n + 1 values: C[k] = sum_{j=0}^{n} a[j] cos(pi j k / n), both ends at full weight.
void split_radix_dct1(int n, float* a);
// S[k] = sum_{j=1}^{n-1} a[j] sin(pi j k / n); a[0] is ignored and comes back 0.
void split_radix_dst1(int n, float* a);

void split_radix_rfft_post(int n, float* a);
void split_radix_rfft_pre(int n, float* a);
void split_radix_dct_twiddle(int n, float* a);
void split_radix_dst_twiddle(int n, float* a);
void split_radix_dct_twiddle4(int n, float* a);
void split_radix_dst_twiddle4(int n, float* a);
void split_radix_bitrev_real(int n, float* a);

// Switches the 256-bit vector passes on (where the processor has them) or off, and returns whether
// they were on; for tests that hold both forms against the direct sums.
bool split_radix_real_enable_wide_passes(bool enable);

// The forward (exp(-)) spectrum of n real samples, bins 0 .. n/2 into re and im; work holds n floats.
// Equal to dsp_fft direction -1 on those bins.
void dsp_rfft_forward(const float* x, int n, float* re, float* im, float* work);
// The real part of dsp_fft direction +1 (scaled by 1/n) of a Hermitian spectrum given by its
// bins 0 .. n/2 (the imaginary parts of bins 0 and n/2 do not reach the real part); work holds n floats.
void dsp_rfft_inverse(const float* re, const float* im, int n, float* out, float* work);
