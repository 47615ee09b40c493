#pragma once
// Weighted band filterbanks over the bins of a spectrum: critical bands on the Bark scale with
// equal-loudness weights, triangles on the mel scale, and band values of one spectrum or, in
// OpenMP worker threads, of many (the result does not depend on their number). A filterbank is
// read-only once made and may be shared by threads.

struct dsp_filterbank {
    int bands;
    int bins;
    float scale;      // the frequency given at creation
    float** weights;  // bands rows of bins weights
    int* first;       // per band, the first bin with a weight
    int* end;         // per band, one past the last bin with a weight
};

// All weights 0, first 0 and end m for every band.
dsp_filterbank* dsp_filterbank_create(int m, int n, float scale);
void dsp_filterbank_delete(dsp_filterbank* fb);
// Bin j at x * j / m Hz, band i centred at i Bark. Null when m < 1 or n < 1.
dsp_filterbank* dsp_filterbank_bark(int m, int n, float x);
// n mel bands between f_lo and f_hi; bin of frequency f at f * m * d / a; bands reach at least e
// Hz either side of their centre. Null when m < 2 or n < 1.
dsp_filterbank* dsp_filterbank_mel(int m, int n, float a, float f_lo, float f_hi, float d, float e);
// n band values (calloc'd): cube-root compressed (flag != 0) or log energies (flag 0).
float* dsp_filterbank_apply(const dsp_filterbank* fb, const float* spectrum, int unused1, int unused2, int flag);
float** dsp_filterbank_apply_frames(const dsp_filterbank* fb, const float* const* spectra, int F, int unused1,
                                    int unused2, int flag);
