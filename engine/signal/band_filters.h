#pragma once
// Band-limited noise for the signal model: tabulated fourth-order Chebyshev filters, zero-phase
// band filtering, Gaussian white noise and long band-limited noise built from one filtered tile.
// Frequencies are normalised to the sampling rate (0.5 is Nyquist). Results are malloc'd arrays
// the caller frees. Gaussian noise draws from the given source, or from the C library's shared
// generator when there is none.
#include "engine/signal/random_source.h"

// Fills new 5-value arrays from the "lowpass" table (any other kind: "highpass") row chosen by
// the cutoff; returns 5.
int sgm_iir_coefficients(const char* kind, float** denominator, float** numerator, float cutoff);
float* sgm_filtfilt(const float* x, int n, float low, float high);
float* sgm_band_energy(const float* x, int n, float low, float high);
// Longer requests repeat the first 20000 deviates.
float* sgm_gaussian_noise(int n, sgm_random_source* source = nullptr);
float* sgm_band_noise(int n, float low, float high, sgm_random_source* source);
