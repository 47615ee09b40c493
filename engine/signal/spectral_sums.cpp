#include "engine/signal/spectral_sums.h"

#include "engine/signal/fast_math.h"
#include "engine/signal/fft.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

void dsp_chirp_z(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float w)
{
    if (n <= 0)
        return;
    const double log_n = std::log2(static_cast<double>(n));
    const double ceiled = std::ceil(log_n);
    const int m = 1 << (static_cast<int>(ceiled) + 1);
    float* block = static_cast<float*>(std::calloc(6 * static_cast<size_t>(m), sizeof(float)));
    float* a = block;
    float* b = block + 2 * m;
    float* c = block + 4 * m;

    b[0] = c[0] = 1.0f;
    for (int i = 1; i < n; ++i) {
        const float theta = static_cast<float>(static_cast<double>(i) * i * (-static_cast<double>(w) / 2.0));
        float s, co;
        sincosf(theta, &s, &co);
        for (float* chirp : {b, c}) {
            chirp[2 * i] = co;
            chirp[2 * i + 1] = -s;
            chirp[2 * (m - i)] = co;
            chirp[2 * (m - i) + 1] = -s;
        }
    }
    for (int k = 0; k < n; ++k) {
        const float br = b[2 * k], bi = b[2 * k + 1];
        float re = 0.0f, im = 0.0f;
        if (re_in != nullptr) {
            re += re_in[k] * br;
            im += re_in[k] * -bi;
        }
        if (im_in != nullptr) {
            re += im_in[k] * bi;
            im += im_in[k] * br;
        }
        a[2 * k] = re;
        a[2 * k + 1] = im;
    }
    split_radix_fft(2 * m, -1, a);
    split_radix_fft(2 * m, -1, c);
    for (int k = 0; k < m; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        a[2 * k] = ar * c[2 * k] - ai * c[2 * k + 1];
        a[2 * k + 1] = ar * c[2 * k + 1] + ai * c[2 * k];
    }
    split_radix_fft(2 * m, 1, a);
    const float t = 1.0f / static_cast<float>(m);
    for (int k = 0; k < n; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        const float br = b[2 * k], bi = b[2 * k + 1];
        if (re_out != nullptr)
            re_out[k] = t * (ar * br + ai * bi);
        if (im_out != nullptr)
            im_out[k] = t * (ai * br - ar * bi);
    }
    std::free(block);
}

float* dsp_cosine_sum(const float* freq, const float* amp, const float* phase, int count, int rate, int n)
{
    const size_t size = static_cast<size_t>(n > 2 ? n : 2);
    float* y = static_cast<float*>(std::calloc(size, sizeof(float)));
    float* v = static_cast<float*>(std::calloc(size, sizeof(float)));
    const int h = n / 2;
    const double radians_per_unit = 2.0 * M_PI / rate;
    for (int c = 0; c < count; ++c) {
        const float omega = static_cast<float>(radians_per_unit * freq[c]);
        const float d = static_cast<float>(2.0 * std::cos(static_cast<double>(omega)));
        const float s0 = static_cast<float>(-h);
        const float s1 = static_cast<float>(1 - h);
        const float arg0 = phase[c] + s0 * omega;
        const float arg1 = s1 * omega + phase[c];
        v[0] = static_cast<float>(std::cos(static_cast<double>(arg0)) * amp[c]);
        v[1] = static_cast<float>(std::cos(static_cast<double>(arg1)) * amp[c]);
        // Chebyshev recurrence for cosines of equally spaced arguments.
        for (int k = 2; k < n; ++k)
            v[k] = d * v[k - 1] - v[k - 2];
        for (int k = 0; k < n; ++k)
            y[k] += v[k];
    }
    std::free(v);
    return y;
}

float* dsp_dct_ortho(const float* x, int n)
{
    float* y = static_cast<float*>(std::calloc(static_cast<size_t>(n > 1 ? n : 1), sizeof(float)));
    for (int k = 0; k < n; ++k) {
        const double step = static_cast<double>(k) * M_PI / n;
        float sum = 0.0f;
        for (int j = 0; j < n; ++j)
            sum += dsp_fast_cos(static_cast<float>(step * (j + 0.5))) * x[j];
        y[k] = sum;
    }
    if (n > 0)
        y[0] = static_cast<float>(y[0] / std::sqrt(static_cast<double>(n)));
    const double scale = 1.0 / std::sqrt(n / 2.0);
    for (int k = 1; k < n; ++k)
        y[k] = static_cast<float>(y[k] * scale);
    return y;
}
