#include "engine/signal/harmonics.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fft.h"
#include "engine/signal/filters.h"
#include "engine/signal/rounding.h"
#include "engine/signal/spectral_sums.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace {
// ln from the bit pattern: the cost model's logarithm.
float bits_ln(int x)
{
    const float f = static_cast<float>(x);
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return static_cast<float>(bits) * 8.262958e-8f - 87.98997f;
}

struct highpass_response {
    float re, im;
};

highpass_response highpass_at(int i, float scale, float step)
{
    const float w = static_cast<float>(2.0 * M_PI * static_cast<double>(step) * (i + 1));
    const float y = w * static_cast<float>(static_cast<double>(scale) * 2.4965481269316912e-05);
    const float k = 1.4410124f;
    const float d = y * y + 2.0765166f;
    return {k * y * y / d, k * k * y / d};
}
} // namespace

bool sgm_prefers_block_harmonics(const sgm_synth_options* options, int count, int length)
{
    if (options == nullptr || options->fast_harmonics == 0)
        return false;
    return bits_ln(count) - options->cost_offset > bits_ln(length) * options->cost_exponent;
}

float* sgm_synth_harmonics(const sgm_synth_options* options, const float* amplitudes, const float* phases, int n,
                           int length, float f0_norm)
{
    if (sgm_prefers_block_harmonics(options, n, length))
        return sgm_synth_harmonics_block(amplitudes, phases, n, length, f0_norm);
    return sgm_synth_harmonics_direct(amplitudes, phases, n, length, f0_norm);
}

float* sgm_synth_harmonics_direct(const float* amplitudes, const float* phases, int count, int n, float f0_norm)
{
    float* freq = sgm_zeroed_floats(count);
    for (int i = 0; i < count; ++i)
        freq[i] = static_cast<float>(i + 1) * f0_norm;
    float* y = dsp_cosine_sum(freq, amplitudes, phases, count, 1, n);
    std::free(freq);
    return y;
}

float* sgm_synth_harmonics_block(const float* amplitudes, const float* phases, int count, int n, float f0_norm)
{
    const float two_pi = 6.2831855f;
    const float c = static_cast<float>(n / 2) * two_pi * f0_norm;
    const int size = std::max(n, count + 1);
    float* re = sgm_zeroed_floats(size);
    float* im = sgm_zeroed_floats(size);
    for (int i = 0; i < count && i + 1 < size; ++i) {
        const float e = phases[i] - static_cast<float>(i + 1) * c;
        const float a = static_cast<float>(n) * amplitudes[i];
        re[i + 1] = a * dsp_fast_cos(e);
        im[i + 1] = a * dsp_fast_sin(e);
    }
    float* y = sgm_zeroed_floats(n);
    dsp_chirp_z(re, im, y, nullptr, n, -two_pi * f0_norm);
    const float inv = 1.0f / static_cast<float>(n);
    for (int k = 0; k < n; ++k)
        y[k] *= inv;
    std::free(re);
    std::free(im);
    return y;
}

void sgm_measure_harmonics(const float* x, int n, int count, float* amplitudes, float* phases, float f0,
                           float sample_rate)
{
    float* w = dsp_window("blackman", n, 3);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        sum += w[i];
        w[i] *= x[i];
    }
    float* re = sgm_zeroed_floats(n);
    float* im = sgm_zeroed_floats(n);
    const float w0 = static_cast<float>(2.0 * M_PI * f0 / sample_rate);
    dsp_chirp_z(w, nullptr, re, im, n, w0);
    for (int i = 0; i < count && i + 1 < n; ++i) {
        float s, c;
        sincosf(static_cast<float>(i + 1) * static_cast<float>(n / 2) * w0, &s, &c);
        const float xr = re[i + 1] * c - im[i + 1] * s;
        const float yi = im[i + 1] * c + re[i + 1] * s;
        amplitudes[i] = std::sqrt(xr * xr + yi * yi) * 2.0f / sum;
        phases[i] = std::atan2(yi, xr);
    }
    std::free(w);
    std::free(re);
    std::free(im);
}

void sgm_power_spectrum(const float* re, const float* im, int n, float* out, float scale)
{
    for (int k = 0; k <= n / 2; ++k)
        out[k] = (re[k] * re[k] + im[k] * im[k]) / scale;
}

void sgm_blackman_power_spectrum(const float* x, int length, int n, float* out)
{
    float* w = dsp_window("blackman", length, 3);
    float energy = 0.0f;
    float* padded = sgm_zeroed_floats(n);
    for (int i = 0; i < length; ++i) {
        energy += w[i] * w[i];
        padded[i] = w[i] * x[i];
    }
    float* re = sgm_zeroed_floats(n);
    float* im = sgm_zeroed_floats(n);
    float* work = sgm_zeroed_floats(2 * n);
    dsp_fft(padded, nullptr, re, im, n, work, -1.0f);
    sgm_power_spectrum(re, im, n, out, energy);
    for (float* p : {w, padded, re, im, work})
        std::free(p);
}

void sgm_harmonics_highpass(int count, float* amplitudes, float* phases, int divide, float scale, float step)
{
    for (int i = 0; i < count; ++i) {
        const highpass_response h = highpass_at(i, scale, step);
        const float magnitude = std::sqrt(h.re * h.re + h.im * h.im);
        const float angle = std::atan2(h.im, h.re);
        if (amplitudes != nullptr)
            amplitudes[i] *= divide ? 1.0f / magnitude : magnitude;
        if (phases != nullptr)
            phases[i] += divide ? -angle : angle;
    }
}

void sgm_complex_highpass(int count, float* re, float* im, int divide, float scale, float step)
{
    for (int i = 0; i < count; ++i) {
        const highpass_response h = highpass_at(i, scale, step);
        const float xr = re[i], xi = im[i];
        if (divide) {
            const float d = h.re * h.re + h.im * h.im;
            re[i] = (xr * h.re + xi * h.im) / d;
            im[i] = (xi * h.re - xr * h.im) / d;
        } else {
            re[i] = xr * h.re - xi * h.im;
            im[i] = xr * h.im + xi * h.re;
        }
    }
}

float* sgm_synth_harmonics_ola(const sgm_synth_options* options, const sgm_frame_sequence* sequence, const float* f0,
                               int frames, int n, float period, float sample_rate)
{
    const float hop = period * sample_rate;
    const int length = 2 * sgm_round_half_away(hop);
    float* window = sgm_zeroed_floats(length);
    for (int k = 1; k < length; ++k)
        window[k] = static_cast<float>(0.5 * (1.0 - std::cos(2.0 * M_PI * k / (length - 1))));
    float* out = sgm_zeroed_floats(n);
    for (int i = 0; i < frames; ++i) {
        if (f0[i] == 0.0f)
            continue;
        const auto* h = static_cast<const sgm_harmonics*>(sgm_member_table_get(sequence->frames[i], SGM_FRM_HARMONICS));
        if (h == nullptr)
            continue;
        const int count = std::min(h->count, 2048);
        const float d = static_cast<float>(i) * hop;
        const int e = sgm_round_half_away(d);
        const float q = static_cast<float>(f0[i] * 2.0f * (d - static_cast<float>(e)) * M_PI / sample_rate);
        float* ph = sgm_zeroed_floats(count);
        for (int j = 0; j < count; ++j)
            ph[j] = h->phases[j] - static_cast<float>(j + 1) * q;
        float* y = sgm_synth_harmonics(options, h->amplitudes, ph, count, length, f0[i] / sample_rate);
        for (int k = 0; k < length; ++k) {
            const int target = e - length / 2 + k;
            if (target >= 0 && target < n)
                out[target] += y[k] * window[k];
        }
        std::free(ph);
        std::free(y);
    }
    std::free(window);
    return out;
}
