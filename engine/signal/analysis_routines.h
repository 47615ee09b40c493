#pragma once
// Building blocks of the signal-model analysis: f0 refinement, normalised short-time spectra,
// harmonic amplitudes and phases over an f0 track, segment means, group delay, a transient
// locator, the LF shape parameter Rd matched against a table of LF spectra and a skew-corrected
// moving average. Frame i of an f0 track is centred at round(i * period * fs); f0 <= 0 is
// unvoiced. Results are malloc'd unless an output is passed in; re-entrant.

// Refines the voiced entries of f0 in place from the instantaneous frequencies of the first
// three harmonics; frames whose f0 cannot be windowed (see sgm_f0_in_range) are left alone.
void sgm_refine_f0(const float* x, int n, float* f0, int frames, float fs, float period);
// Spectra whose magnitudes show a stationary sinusoid of amplitude A as a peak of about A.
void sgm_stft_amplitudes(const float* x, int n, const int* centres, const int* lengths, int frames, int fft_size,
                         const char* window, float** magnitudes, float** phases);
// out[i]: mean of the lengths[i] samples centred at centres[i], zeros outside (0 for an empty window).
void sgm_local_mean(const float* x, int n, const int* centres, const int* lengths, int frames, float* out);
// Group delay in samples (and optionally the spectrum) of a power-of-two segment about its
// centre; throws sgm_error for other lengths.
void sgm_group_delay(const float* x, int n, float* delay, float* re, float* im);
float* sgm_weighted_group_delay(const float* x, int n, int half_width);
int sgm_find_outlier(const float* x, int n);
void sgm_pick_harmonic_peaks(const float* log_magnitude, const float* phase, int fft_size, int count,
                             float* amplitudes, float* phases, float fs, float f0);
int sgm_analysis_window_size(const float* f0, int frames, float fs, float periods);
// method 0 picks spectral peaks, any other value measures each frame. Voiced frames get
// counts[i] and new arrays amplitudes[i], phases[i]; unvoiced ones are left untouched.
void sgm_analyze_harmonics(const float* x, int n, const float* f0, int frames, int max_harmonics, int method,
                           float fs, float period, float periods, int* counts, float** amplitudes, float** phases);

struct sgm_lf_table {
    float** spectra; // count rows of harmonic powers, harmonic j at (j + 1) * 200 Hz
    float* rd;
    int harmonics;
    int count;
};

sgm_lf_table* sgm_create_lf_table(const float* rd_values, int count, int harmonics);
void sgm_delete_lf_table(sgm_lf_table* table);
// The Rd whose LF harmonic powers best match the amplitudes; 0 for an empty table.
float sgm_match_rd(const float* amplitudes, int count, const sgm_lf_table* table);
float* sgm_skewed_moving_average(const float* x, int n, int width);
