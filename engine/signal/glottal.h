#pragma once
// The Liljencrants-Fant glottal flow derivative driven by Rd: timing parameters from Rd, the
// model's implicit constants, its analytic spectrum and one period of its waveform. Stateless.

struct dsp_lf_params {
    float T0; // period, seconds
    float te; // main excitation, fraction of T0
    float tp; // flow maximum, fraction of T0
    float ta; // return-phase time constant, fraction of T0
    float Ee; // amplitude of the negative peak
};

struct dsp_lf_model {
    float T, te, tp, ta; // absolute times on the model axis
    float wg;            // pi / tp
    float sin_wg_te, cos_wg_te;
    float epsilon; // return-phase decay rate
    float u;       // return-phase area per unit Ee
    float alpha;   // open-phase growth rate
    float E0;      // open-phase amplitude
    float k;       // time-axis scale: 1 unless a short period was stretched
};

void dsp_lf_from_rd(dsp_lf_params* out, float rd, float T0, float Ee);
void dsp_lf_solve(dsp_lf_model* out, dsp_lf_params params);
// Magnitudes (and phases when phase is not null) at n frequencies in Hz; calloc'd.
float* dsp_lf_spectrum(const float* frequencies, int n, float* phase, dsp_lf_params params);
// The same for a model solved once (with the parameters' Ee) and evaluated several times.
float* dsp_lf_model_spectrum(const dsp_lf_model* model, float Ee, const float* frequencies, int n, float* phase);
// Both into the caller's n magnitudes, for callers that must not allocate.
void dsp_lf_spectrum_into(const float* frequencies, int n, float* phase, dsp_lf_params params, float* magnitude);
void dsp_lf_model_spectrum_into(const dsp_lf_model* model, float Ee, const float* frequencies, int n, float* phase,
                                float* magnitude);
float* dsp_lf_waveform(float sample_rate, int n, dsp_lf_params params);
// Brent's method on [a, b]; the midpoint when the ends do not bracket a sign change.
float dsp_find_root(float (*r)(void* user_data, float x), void* user_data, float a, float b);
