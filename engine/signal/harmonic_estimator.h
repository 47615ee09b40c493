#pragma once
// Iterative estimation of harmonic (or half-integer) complex amplitudes along an f0 track:
// a first per-frame estimate refined by temporal smoothing weighted by the noise level, and the
// residual left after subtracting them. Tracks are nfrm rows of W floats, row l at l * W; real
// and imaginary parts are separate tracks. Returned arrays are malloc'd/calloc'd; re-entrant.

struct sgm_harmonic_estimate_options {
    int iterations;       // total estimation passes
    int half_integer;     // 1: components at (k + 1/2) f0
    int smoothing_frames; // temporal half-width in frames
    float noise_time;     // half-width in seconds of the noise smoothing
};

sgm_harmonic_estimate_options sgm_harmonic_estimate_defaults();

// Residual of nx samples. Frames with nhar[l] > 0 write their first nhar[l] estimates into
// out_re[l] and out_im[l] when both are given. Throws sgm_error for an empty or non-finite
// signal, an f0 outside (0, fs/2) other than 0, non-ascending centres or negative counts.
float* sgm_harmonic_estimate(const float* x, int nx, const int* c, const float* f0, const int* nhar, int nfrm,
                             float fs, sgm_harmonic_estimate_options options, float** out_re, float** out_im);
// floor(0.5 / f0n) per frame, 0 where f0n is 0.
int* sgm_harmonic_count(const float* f0n, int nfrm);

// The steps of the estimator, with f0n = f0 / fs per frame.
void sgm_harmonic_split(const float* x, int nx, const int* c, const float* f0n, int nfrm, float* noise_out,
                        float* harmonic_out);
float* sgm_harmonic_dft(const float* x, int nx, const int* c, const float* f0n, const int* nhar, int nfrm,
                        int half_integer, float* re, float* im, int W);
void sgm_harmonic_noise_psd(const float* s, int nx, const int* c, const float* f0n, const int* nhar, int nfrm,
                            int half_width_samples, float* D, int W);
void sgm_track_moving_stats(const float* tracks, int W, int nfrm, const int* half_width, float* mean,
                            float* variance);
void sgm_track_fuse(const float* raw, const float* prior_mean, const float* prior_var, const float* D,
                    const float* g, int nfrm, int W, float* out);
void sgm_harmonic_demodulate(const float* cos_phase, const float* sin_phase, int nfrm, float* re, float* im,
                             int half_integer, int W);
void sgm_harmonic_remodulate(const float* cos_phase, const float* sin_phase, int nfrm, float* re, float* im,
                             int half_integer, int W);
float* sgm_harmonic_resynth(const float* re, const float* im, const int* nhar, int nfrm, const int* c,
                            const float* f0n, int half_integer, int nx, int W);
