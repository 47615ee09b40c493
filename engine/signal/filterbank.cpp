/*
 * Builds per-band weight tables over spectrum bins and reduces spectra to one compressed number
 * per band. Both the Bark and mel builders get their storage from dsp_filterbank_create and then
 * fill in the weights, and the apply functions only read the finished table. Each band carries a
 * half-open bin range that limits its sum, so the weights and the range must agree.
 */
#include "engine/signal/filterbank.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
// Equals 1125 ln(1 + f / 700), since 1125 ln 2 is 779.79; 700 Hz gives about 779.79 mel.
float mel_of(float f)
{
    return dsp_fast_log2(1.0f + f * (1.0f / 700.0f)) * 779.7906f;
}

// Inverse of mel_of: 1.442695 is 1 / ln 2, which turns the power of two into e^(mel / 1125).
float hz_of_mel(float mel)
{
    return 700.0f * (dsp_fast_pow2((mel * (1.0f / 1125.0f)) * 1.442695f) - 1.0f);
}

int nearest_bin(float v)
{
    // Halves round away from zero. Adding exactly 0.5 would carry 0.49999997 up to 1 in float
    // arithmetic; this constant leaves it at 0.
    return static_cast<int>(v >= 0.0f ? v + 0.49999997f : v - 0.49999997f);
}

float band_value(const dsp_filterbank* fb, const float* spectrum, int band, int flag)
{
    const float* w = fb->weights[band];
    float s = 0.0f;
    for (int j = fb->first[band]; j < fb->end[band]; ++j)
        s += w[j] * spectrum[j];
    if (flag != 0)
        return static_cast<float>(std::pow(static_cast<double>(s), 0.33));
    // The small offset keeps the logarithm finite for a zero sum, giving about -34.5.
    return dsp_fast_log(static_cast<float>(static_cast<double>(s) + 1e-15));
}
} // namespace

dsp_filterbank* dsp_filterbank_create(int m, int n, float scale)
{
    auto* fb = static_cast<dsp_filterbank*>(sgm_malloc(sizeof(dsp_filterbank)));
    fb->bands = std::max(n, 0);
    fb->bins = std::max(m, 0);
    fb->scale = scale;
    const size_t bands = static_cast<size_t>(fb->bands > 0 ? fb->bands : 1);
    fb->weights = static_cast<float**>(sgm_calloc(bands, sizeof(float*)));
    fb->first = static_cast<int*>(sgm_calloc(bands, sizeof(int)));
    fb->end = static_cast<int*>(sgm_calloc(bands, sizeof(int)));
    for (int i = 0; i < fb->bands; ++i) {
        fb->weights[i] = static_cast<float*>(sgm_calloc(static_cast<size_t>(fb->bins > 0 ? fb->bins : 1), sizeof(float)));
        // With first zeroed by the allocation, a new band spans all bins. The Bark builder relies
        // on this; the mel builder narrows it.
        fb->end[i] = fb->bins;
    }
    return fb;
}

void dsp_filterbank_delete(dsp_filterbank* fb)
{
    if (fb == nullptr)
        return;
    for (int i = 0; i < fb->bands; ++i)
        std::free(fb->weights[i]);
    std::free(fb->weights);
    std::free(fb->first);
    std::free(fb->end);
    std::free(fb);
}

dsp_filterbank* dsp_filterbank_bark(int m, int n, float x)
{
    if (m < 1 || n < 1)
        return nullptr;
    dsp_filterbank* fb = dsp_filterbank_create(m, n, x);
    for (int i = 0; i < n; ++i) {
        // Inverts the 6 asinh(f / 600) used for the bins below, so band centres lie one Bark
        // apart.
        const float f = 600.0f * std::sinh(static_cast<float>(i) / 6.0f);
        const float f2 = f * f;
        const double f4 = static_cast<double>(f2) * f2;
        const double s = static_cast<double>(f2) + 1.6e5;
        const float E = static_cast<float>(f4 * (f2 + 1.44e6) / (s * s * (f2 + 9610000.0)));
        for (int j = 0; j < m; ++j) {
            const float z = static_cast<float>(6.0 * std::asinh(static_cast<double>((1.0f / m) * x * j) / 600.0));
            const float delta = static_cast<float>(i) - z;
            float w = 0.0f;
            // The skirts are powers of ten, 3.321869 being about log2(10): delta = -0.9 and delta
            // = 1.5 both give 0.1 E, and both cutoffs fall near 0.01 E.
            if (delta < -1.3f || delta > 2.5f)
                w = 0.0f;
            else if (delta < -0.5f)
                w = E * dsp_fast_pow2(((delta + 0.5f) * 2.5f) * 3.321869f);
            else if (delta <= 0.5f)
                w = E;
            else
                w = E * dsp_fast_pow2((z + 0.5f - static_cast<float>(i)) * 3.321869f);
            fb->weights[i][j] = w;
        }
    }
    return fb;
}

dsp_filterbank* dsp_filterbank_mel(int m, int n, float a, float f_lo, float f_hi, float d, float e)
{
    if (m < 2 || n < 1)
        return nullptr;
    dsp_filterbank* fb = dsp_filterbank_create(m, n, a);
    const float lo_mel = mel_of(f_lo);
    const float step = (1.0f / static_cast<float>(n)) * (mel_of(f_hi) - lo_mel);
    // Entry i is the centre of band i; the extra entry n serves only as the last band's upper
    // limit.
    float* f = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(n + 1)));
    for (int k = 0; k <= n; ++k)
        f[k] = hz_of_mel(lo_mel + static_cast<float>(k) * step);
    const float beta = static_cast<float>(m) * (d / a);
    for (int i = 0; i < n; ++i) {
        float L = 0.0f;
        // The lower edge is the previous centre, or e below this centre if that is lower, but not
        // negative.
        if (i > 0)
            L = f[i] - e < f[i - 1] ? std::max(0.0f, f[i] - e) : f[i - 1];
        const float U = std::max(f[i + 1], f[i] + e);
        const int hi = std::min(static_cast<int>(std::ceil(U * beta)), m);
        // A band centred on bin 0 (or below) keeps its first bin inside the spectrum.
        const int c = std::max(std::min(nearest_bin(f[i] * beta), hi - 1), 0);
        // When c is 0, lo is 0 too and the rising loop is empty, so its zero divisor is never
        // used.
        const int lo = std::max(std::min(static_cast<int>(std::floor(L * beta)), c - 1), 0);
        float* w = fb->weights[i];
        // With lo = 2, c = 5, hi = 9, bins 2 to 4 get 1/3, 2/3, 1 and bins 5 to 8 get 1, 0.75,
        // 0.5, 0.25.
        for (int k = lo; k < c; ++k)
            w[k] = static_cast<float>(k - lo + 1) / static_cast<float>(c - lo);
        for (int k = c; k < hi; ++k)
            w[k] = 1.0f - static_cast<float>(k - c) / static_cast<float>(hi - c);
        fb->first[i] = lo;
        fb->end[i] = std::max(hi, lo);
    }
    std::free(f);
    return fb;
}

float* dsp_filterbank_apply(const dsp_filterbank* fb, const float* spectrum, int, int, int flag)
{
    float* out = static_cast<float*>(sgm_calloc(static_cast<size_t>(fb->bands > 0 ? fb->bands : 1), sizeof(float)));
    for (int i = 0; i < fb->bands; ++i)
        out[i] = band_value(fb, spectrum, i, flag);
    return out;
}

float** dsp_filterbank_apply_frames(const dsp_filterbank* fb, const float* const* spectra, int F, int, int, int flag)
{
    auto** rows = static_cast<float**>(sgm_calloc(static_cast<size_t>(F > 0 ? F : 1), sizeof(float*)));
    // Rows are allocated before the parallel loop, where each iteration writes only its own row
    // and needs no lock.
    for (int f = 0; f < F; ++f)
        rows[f] = static_cast<float*>(sgm_calloc(static_cast<size_t>(fb->bands > 0 ? fb->bands : 1), sizeof(float)));
#pragma omp parallel for schedule(static)
    for (int f = 0; f < F; ++f) {
        for (int i = 0; i < fb->bands; ++i)
            rows[f][i] = band_value(fb, spectra[f], i, flag);
    }
    return rows;
}
