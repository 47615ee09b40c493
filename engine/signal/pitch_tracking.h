#pragma once
// Pitch-tracking blocks: per-frame lag-domain similarity functions, their mapping onto candidate
// frequencies, and a scalar random-walk Kalman filter with its Rauch-Tung-Striebel smoother.
// Results are calloc'd and freed by the caller; re-entrant.

enum {
    DSP_LAG_CORRELATION = 0, // normalised correlation, clamped to [0, 1]
    DSP_LAG_MAGNITUDE = 1,   // average magnitude difference (unnormalised sum)
    DSP_LAG_SQUARED = 2,     // squared difference
    DSP_LAG_CMND = 3,        // cumulative-mean-normalised difference
};

// Fills F caller-owned rows of T lag values; lags that would read past the signal get 0 (1 for
// the cumulative-mean-normalised difference). Nothing is written when N < 1 or T < 1.
void dsp_lag_measure(const float* x, int N, const int* centres, const int* lengths, int F, int T, int method,
                     float** rows);
// R new rows of M values: row i at lag rate / f[k]. Null when T < 2, R < 1 or M < 1.
float** dsp_lag_to_freq(const float* const* rows, int R, int T, int rate, const float* f, int M);
// Filtered means of a random walk observed with noise; variance (n floats) and the
// log-likelihood (optional) are written. Null when n < 1.
float* dsp_kalman_filter(const float* y, const float* q, const float* r, int n, float* variance,
                         float* log_likelihood, float x0);
float* dsp_rts_smoother(const float* mean, const float* variance, const float* q, int n);
