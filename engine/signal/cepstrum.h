#pragma once
// Cepstral smoothing of a harmonic spectrum into a log envelope, and an instantaneous-frequency
// estimator built on a four-term cosine window and its derivative. Re-entrant.

// spectrum: len/2 + 1 power values; K harmonics (K >= 3); nu0 = f0 / sample rate.
// Returns len floats of the smoothed natural-log spectrum; cepstrum (optional) gets len/2 + 1.
float* dsp_cepstral_smooth(const float* spectrum, int len, int harmonic_count, float* cepstrum, float nu0);

struct dsp_ifreq {
    float frequency;
    int length;
    float* wc;
    float* ws;
    float* dwc;
    float* dws;
};

dsp_ifreq* dsp_ifreq_create(float frequency, float window_frequency);
// Frequency in cycles per sample of the component near the estimator's frequency at the
// centre of x; 0 when x is shorter than the window.
float dsp_ifreq_estimate(const dsp_ifreq* estimator, const float* x, int n);
void dsp_ifreq_delete(dsp_ifreq* estimator);
