#include "engine/signal/interpolation.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"

#include <cmath>
#include <cstdlib>

namespace {
float* allocate(int m)
{
    return static_cast<float*>(sgm_malloc(sizeof(float) * static_cast<size_t>(m > 1 ? m : 1)));
}
} // namespace

float* dsp_interp_linear(const float* x, const float* y, int n, const float* q, int m)
{
    float* out = allocate(m);
    int j = 0;
    for (int k = 0; k < m; ++k) {
        const float query = q[k];
        while (j + 1 < n && query > x[j + 1])
            ++j;
        if (j == n - 1 || query <= x[0])
            out[k] = y[j];
        else
            out[k] = y[j] + (query - x[j]) * (y[j + 1] - y[j]) / (x[j + 1] - x[j]);
    }
    return out;
}

float* dsp_interp_uniform(const float* y, int n, const float* q, int m, float x0, float x1)
{
    float* out = allocate(m);
    const float s = static_cast<float>(n) / (x1 - x0);
    int first = 0;
    while (first < m && q[first] < x0)
        out[first++] = y[0];
    int last = m;
    while (last > first) {
        const float d = (q[last - 1] - x0) * s;
        if (static_cast<double>(d) + 1.01 < static_cast<double>(n))
            break;
        out[--last] = y[n - 1];
    }
    for (int k = first; k < last; ++k) {
        const float d = (q[k] - x0) * s;
        const int i = static_cast<int>(d);
        out[k] = y[i] + (d - static_cast<float>(i)) * (y[i + 1] - y[i]);
    }
    return out;
}

float dsp_lanczos_weight(float t)
{
    if (t == 0.0f)
        return 1.0f;
    if (t > 4.0f || t < -4.0f)
        return 0.0f;
    const double pi_t = M_PI * static_cast<double>(t);
    const float product = 4.0f * dsp_fast_sin(static_cast<float>(pi_t)) * dsp_fast_sin(static_cast<float>(pi_t / 4.0));
    return static_cast<float>(static_cast<double>(product) * 0.10132118364233779 /
                              (static_cast<double>(t) * static_cast<double>(t)));
}

float dsp_lanczos_at(const float* y, int n, float c)
{
    int j = static_cast<int>(c);
    if (static_cast<float>(j) > c)
        --j;
    const float f = c - static_cast<float>(j);
    float sum = 0.0f;
    for (int k = -3; k <= 4; ++k) {
        const int i = j + k;
        if (i < 0 || i > n - 1)
            continue;
        sum += dsp_lanczos_weight(f - static_cast<float>(k)) * y[i];
    }
    return sum;
}

float* dsp_interp_lanczos(const float* y, int n, const float* q, int m, float x0, float x1)
{
    float* out = allocate(m);
    const float s = static_cast<float>(n) / (x1 - x0);
    for (int k = 0; k < m; ++k)
        out[k] = dsp_lanczos_at(y, n, (q[k] - x0) * s);
    return out;
}

float* dsp_moving_average(const float* v, int n, float w)
{
    if (n <= 0)
        return allocate(0);
    // Running sum of the input extended at both ends by copies of its end values, one copy more
    // than the whole part of w so that the fractional window edges fall inside the table.
    // Entry k belongs to abscissa k - e: unit spacing for any width.
    const int e = static_cast<int>(w) + 1;
    const int size = n + 2 * e;
    float* sums = allocate(size);
    for (int k = 0; k <= e; ++k)
        sums[k] = static_cast<float>(k + 1) * v[0];
    for (int i = 1; i < n; ++i)
        sums[e + i] = sums[e + i - 1] + v[i];
    for (int r = 1; r <= e; ++r)
        sums[n + e - 1 + r] = sums[n + e - 2 + r] + v[n - 1];

    float* upper_q = allocate(n);
    float* lower_q = allocate(n);
    for (int i = 0; i < n; ++i) {
        upper_q[i] = static_cast<float>(i) + w;
        lower_q[i] = static_cast<float>(i) - w;
    }
    const float x0 = static_cast<float>(-e);
    const float x1 = static_cast<float>(n + e);
    float* upper = dsp_interp_uniform(sums, size, upper_q, n, x0, x1);
    float* lower = dsp_interp_uniform(sums, size, lower_q, n, x0, x1);
    const float factor = 1.0f / w * 0.5f;
    for (int i = 0; i < n; ++i)
        upper[i] = (upper[i] - lower[i]) * factor;
    std::free(sums);
    std::free(upper_q);
    std::free(lower_q);
    std::free(lower);
    return upper;
}
