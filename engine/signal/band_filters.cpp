/*
 * Filters signals without phase shift and builds band-limited noise from random deviates.
 * sgm_band_noise draws one tile through sgm_gaussian_noise, filters it through sgm_filtfilt and
 * lays overlapping copies over the requested length, so filtering cost stops growing once the tile
 * is full. Cutoffs snap to the nearest table row, that is to steps of 0.01 of the sampling rate.
 */
#include "engine/signal/band_filters.h"

#include "engine/signal/band_filter_design.h"
#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/filters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int k_fresh_noise = 20000;
constexpr int k_fade = 128;

// A cutoff of 0.123 gives 11.3 and so row 11, edge 0.12. Cutoffs near zero end at row 0, those
// near Nyquist at row 47.
int row_for(float cutoff)
{
    const double v = static_cast<double>(cutoff) * 100.00000223517424 - 1.0;
    const double rounded = std::max(std::round(v), 0.0);
    return std::min(static_cast<int>(rounded), 47);
}

float next_uniform(sgm_random_source* source)
{
    if (source != nullptr)
        return sgm_random_uniform(source);
    // The factor is 2^-31, which maps a 31-bit generator onto 0 to 1.
    return static_cast<float>(std::rand()) * 4.656612873077393e-10f;
}

// Forward and backward pass of one tabulated filter (zero phase).
float* filter_both_ways(const float* x, int n, bool lowpass, float cutoff)
{
    const sgm_iir_row& row = sgm_iir_table_row(lowpass, row_for(cutoff));
    float* forward = dsp_iir_filter(row.b, 5, row.a, 5, x, n);
    // Filtering the reversed signal undoes the delay of the first pass, but applies the magnitude
    // response twice: 0.5 dB of ripple becomes 1 dB.
    std::reverse(forward, forward + n);
    float* backward = dsp_iir_filter(row.b, 5, row.a, 5, forward, n);
    for (int i = 0; i < n; ++i)
        forward[i] = backward[n - 1 - i];
    std::free(backward);
    return forward;
}
} // namespace

int sgm_iir_coefficients(const char* kind, float** denominator, float** numerator, float cutoff)
{
    const bool lowpass = kind != nullptr && std::strcmp(kind, "lowpass") == 0;
    const sgm_iir_row& row = sgm_iir_table_row(lowpass, row_for(cutoff));
    *denominator = static_cast<float*>(sgm_malloc(5 * sizeof(float)));
    *numerator = static_cast<float*>(sgm_malloc(5 * sizeof(float)));
    std::memcpy(*denominator, row.a, 5 * sizeof(float));
    std::memcpy(*numerator, row.b, 5 * sizeof(float));
    return 5;
}

// With both limits open the signal still passes the lowpass of row 47, edge 0.48.
float* sgm_filtfilt(const float* x, int n, float low, float high)
{
    const float lo = std::max(low, 0.0f);
    const float hi = std::min(high, 0.5f);
    if (lo == 0.0f)
        return filter_both_ways(x, n, true, hi);
    if (hi >= 0.5f)
        return filter_both_ways(x, n, false, lo);
    // Each nested call has one open limit and so ends in a single-filter branch above.
    float* highpassed = sgm_filtfilt(x, n, lo, 0.5f);
    float* band = sgm_filtfilt(highpassed, n, 0.0f, hi);
    std::free(highpassed);
    return band;
}

float* sgm_band_energy(const float* x, int n, float low, float high)
{
    float* y = sgm_filtfilt(x, n, low, high);
    for (int i = 0; i < n; ++i)
        y[i] *= y[i];
    return y;
}

float* sgm_gaussian_noise(int n, sgm_random_source* source)
{
    float* out = static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(std::max(n, 1))));
    const int fresh = std::min(n, k_fresh_noise);
    for (int i = 0; i < fresh; ++i) {
        const float u1 = next_uniform(source);
        const float u2 = next_uniform(source);
        // Box-Muller transform, keeping one deviate of each possible pair.
        out[i] = dsp_fast_cos(6.2831855f * u2) * std::sqrt(-2.0f * dsp_fast_log(u1));
    }
    for (int i = fresh; i < n; ++i)
        out[i] = out[i % fresh];
    return out;
}

float* sgm_band_noise(int n, float low, float high, sgm_random_source* source)
{
    const int c = std::min(n, k_fresh_noise);
    float* raw = sgm_gaussian_noise(c + k_fade, source);
    float* tile = sgm_filtfilt(raw, c + k_fade, low, high);
    float* out = static_cast<float*>(sgm_calloc(static_cast<size_t>(std::max(n, 1)), sizeof(float)));
    std::memcpy(out, tile, sizeof(float) * static_cast<size_t>(std::max(c, 0)));
    // Later tiles overlap the previous one by 128 samples, cross-faded at constant power.
    for (int p = c; p < n; p += c - k_fade) {
        // The loop is entered only for n > 20000, where c is 20000 and the step 19872. The first
        // seam fades samples 19873 to 19999 into the start of the tile.
        for (int i = 1; i < k_fade; ++i) {
            const float f = static_cast<float>(i) / k_fade;
            float& target = out[p - k_fade + i];
            // The divisor is sqrt(f^2 + (1 - f)^2), 0.707 at the middle, which keeps the variance
            // level when the two stretches are uncorrelated.
            target = (f * tile[i] + (1.0f - f) * target) / std::sqrt(2.0f * f * (f - 1.0f) + 1.0f);
        }
        // Continues after the 128 tile samples already used up by the fade.
        for (int j = 0; j < c - k_fade && p + j < n; ++j)
            out[p + j] = tile[k_fade + j];
    }
    std::free(raw);
    std::free(tile);
    return out;
}
