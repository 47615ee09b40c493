/*
 * Designs FIR filters by frequency sampling, applies FIR and recursive filters to float arrays,
 * and changes sample rates. The design fills in ideal magnitudes, turns them into an impulse
 * response with dsp_idft, centres that response and windows it. When the rate goes down,
 * dsp_resample chains these parts: it designs a lowpass, convolves the input with it and
 * interpolates the result.
 */
#include "engine/signal/filters.h"

#include "engine/signal/errors.h"
#include "engine/signal/interpolation.h"
#include "engine/signal/rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {
// Ideal magnitudes of the frequency-sampling design; bins outside the transform are ignored.
struct magnitude_bins {
    float* h;
    int n;
    void set(int k, float v)
    {
        if (k >= 0 && k < n)
            h[k] = v;
    }
};

// Cuts toward zero, so 3.2 gives 0.2; the design uses this as the weight of the bin at a band
// edge.
float fraction(float x) { return x - std::trunc(x); }

// Rounds half away from zero in single precision; magnitudes from 2^23 on are already integral.
} // namespace

float* dsp_fir_design(int n, const char* kind, const char* window, float f1, float f2)
{
    float* h = sgm_zeroed_floats(n);
    magnitude_bins bins{h, n};
    const float a = static_cast<float>(n) * f1;
    const float b = static_cast<float>(n) * f2;
    const int fa = static_cast<int>(std::floor(a));
    const int fb = static_cast<int>(std::floor(b));
    // A null kind becomes an empty string because a string_view cannot be built from a null
    // pointer. A kind that matches no branch leaves the magnitudes at 0 and yields a zero filter.
    const std::string_view k = kind != nullptr ? kind : "";
    if (k == "lowpass") {
        for (int i = 0; i <= fa; ++i)
            bins.set(i, 1.0f);
        // With n = 32 and f1 = 0.1 the edge lies at bin 3.2, so bins 0 to 3 hold 1 and bin 4 holds
        // 0.2.
        bins.set(static_cast<int>(std::ceil(a)), fraction(a));
    } else if (k == "highpass") {
        for (int i = fa + 1; i <= n / 2; ++i)
            bins.set(i, 1.0f);
        bins.set(fa, 1.0f - fraction(a));
    } else if (k == "bandpass") {
        for (int i = fa + 1; i <= fb; ++i)
            bins.set(i, 1.0f);
        bins.set(fa, 1.0f - fraction(a));
        bins.set(static_cast<int>(std::ceil(b)), fraction(b));
    } else if (k == "bandstop") {
        for (int i = 0; i < n; ++i)
            h[i] = 1.0f;
        for (int i = fa + 1; i <= fb; ++i)
            bins.set(i, 0.0f);
        bins.set(fa, fraction(a));
        bins.set(static_cast<int>(std::ceil(b)), 1.0f - fraction(b));
    }
    const int e = n / 2;
    const int g = (n + 1) / 2;
    if (n % 2 == 0 && e >= 1)
        h[e] = h[e - 1];
    // Mirroring the lower half makes the spectrum symmetric, so its inverse is real and the
    // imaginary output can be dropped below.
    for (int i = e + 1; i < n; ++i)
        h[i] = h[n - i];

    float* impulse = sgm_zeroed_floats(n);
    dsp_idft(h, nullptr, impulse, nullptr, n);
    float* w = dsp_window(window, n, 3);
    // The inverse DFT puts the centre of the response at index 0. These two loops rotate it to n /
    // 2, which gives 32 taps a delay of 16 samples.
    for (int i = 0; i < e; ++i)
        h[i] = impulse[g + i];
    for (int j = 0; j < g; ++j)
        h[e + j] = impulse[j];
    for (int i = 0; i < n; ++i)
        h[i] *= w[i];
    std::free(impulse);
    std::free(w);
    return h;
}

float* dsp_convolve(const float* x, const float* h, int n, int m)
{
    const int length = n + m - 1;
    float* out = sgm_zeroed_floats(length);
    for (int j = 0; j < m; ++j) {
        const float tap = h[j];
        for (int i = 0; i < n; ++i)
            out[i + j] += tap * x[i];
    }
    return out;
}

float* dsp_iir_filter(const float* b, int nb, const float* a, int na, const float* x, int n)
{
    // The recurrence starts from a zero state at the first sample, whatever the orders.
    float* y = sgm_zeroed_floats(n + std::max(nb, na) - 1);
    for (int i = 0; i < n; ++i) {
        float acc = 0.0f;
        // Limiting both sums to i keeps the indices from going below 0. With b = {1}, a = {1,
        // -0.5} and input 1, 0, 0 the output is 1, 0.5, 0.25.
        const int feedback = std::min(na - 1, i);
        for (int j = 1; j <= feedback; ++j)
            acc -= a[j] * y[i - j];
        const int feedforward = std::min(nb - 1, i);
        for (int j = 0; j <= feedforward; ++j)
            acc += b[j] * x[i - j];
        y[i] = acc;
    }
    return y;
}

void dsp_idft(const float* re, const float* im, float* out_re, float* out_im, int n)
{
    const float step = static_cast<float>(2.0 * M_PI / static_cast<double>(n));
    const float scale = 1.0f / static_cast<float>(n);
    // Each output value reads the whole input, so the output arrays must not overlap the inputs.
    for (int b = 0; b < n; ++b) {
        const float bin_step = static_cast<float>(b) * step;
        float sum_re = 0.0f, sum_im = 0.0f;
        for (int i = 0; i < n; ++i) {
            float s, c;
            sincosf(static_cast<float>(i) * bin_step, &s, &c);
            const float xr = re != nullptr ? re[i] : 0.0f;
            const float xi = im != nullptr ? im[i] : 0.0f;
            sum_re += xr * c - xi * s;
            sum_im += xr * s + xi * c;
        }
        if (out_re != nullptr)
            out_re[b] = sum_re * scale;
        if (out_im != nullptr)
            out_im[b] = sum_im * scale;
    }
}

float* dsp_resample(const float* x, int n, int* out_count, float ratio)
{
    if (ratio == 1.0f || std::isnan(ratio)) {
        float* copy = sgm_zeroed_floats(n);
        if (n > 0)
            std::memcpy(copy, x, sizeof(float) * static_cast<size_t>(n));
        *out_count = n;
        return copy;
    }
    const int count = sgm_round_half_away(static_cast<float>(n) * ratio);
    float* out = sgm_zeroed_floats(count);
    *out_count = count > 0 ? count : 0;
    if (count <= 0 || n <= 0)
        return out;

    const float* source = x;
    float* filtered = nullptr;
    // Lowering the rate would fold high frequencies back, so the input is first limited to the new
    // Nyquist frequency; a ratio of 0.5 gives a cutoff of 0.25 cycles per sample.
    if (ratio < 1.0f) {
        float* h = dsp_fir_design(32, "lowpass", "hamming", 0.5f * ratio, 0.0f);
        filtered = dsp_convolve(x, h, n, 32);
        std::free(h);
        source = filtered + 16; // the filter's delay
    }
    const float step = 1.0f / ratio;
    for (int i = 0; i < count; ++i)
        out[i] = dsp_lanczos_at(source, n, static_cast<float>(i) * step);
    // Frees the start of the convolution, not source, which points 16 floats into it; without
    // filtering this is null and free does nothing.
    std::free(filtered);
    return out;
}
