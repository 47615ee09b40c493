#include "engine/signal/spectral_sums.h"

#include "engine/signal/errors.h"
#include "engine/signal/fast_math.h"
#include "engine/signal/fft.h"
#include "engine/signal/precise_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
int chirp_length(int n)
{
    const double log_n = std::log2(static_cast<double>(n));
    const double ceiled = std::ceil(log_n);
    return 1 << (static_cast<int>(ceiled) + 1);
}

// B[i] = C[i] = C[m - i] = cos_i - i sin_i for i < n and zeros between C's two ends; only the
// first n entries of B are read. Four at a time where SSE2 serves: the values only move.
void write_chirp(float* b, float* c, const float* sines, const float* cosines, int n, int m)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128 negate = _mm_set1_ps(-0.0f);
    for (; i + 4 <= n; i += 4) {
        const __m128 co = _mm_loadu_ps(cosines + i);
        const __m128 minus_s = _mm_xor_ps(_mm_loadu_ps(sines + i), negate);
        const __m128 low = _mm_unpacklo_ps(co, minus_s);  // entries i, i + 1
        const __m128 high = _mm_unpackhi_ps(co, minus_s); // entries i + 2, i + 3
        _mm_storeu_ps(b + 2 * i, low);
        _mm_storeu_ps(b + 2 * i + 4, high);
        _mm_storeu_ps(c + 2 * i, low);
        _mm_storeu_ps(c + 2 * i + 4, high);
        if (i > 0) {
            // Mirrored: entries m - i - 3 .. m - i hold i + 3 .. i.
            _mm_storeu_ps(c + 2 * (m - i - 3), _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_storeu_ps(c + 2 * (m - i - 1), _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
        } else {
            _mm_storeu_ps(c + 2 * (m - 3), _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 3, 2)));
            _mm_storel_pi(reinterpret_cast<__m64*>(c + 2 * (m - 1)), _mm_movehl_ps(low, low));
        }
    }
#endif
    for (; i < n; ++i) {
        b[2 * i] = c[2 * i] = cosines[i];
        b[2 * i + 1] = c[2 * i + 1] = -sines[i];
        if (i > 0) {
            c[2 * (m - i)] = cosines[i];
            c[2 * (m - i) + 1] = -sines[i];
        }
    }
    std::fill(c + 2 * n, c + 2 * (m - n + 1), 0.0f);
}
} // namespace

int dsp_chirp_z_work_size(int n)
{
    return n <= 0 ? 0 : 6 * chirp_length(n);
}

// Two at a time where SSE2 serves: the same products and sums as one at a time, so the same bits.
void dsp_multiply_spectra(float* a, const float* c, int m)
{
    int k = 0;
#if defined(__SSE2__)
    const __m128 negate_real = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
    for (; k + 2 <= m; k += 2) {
        const __m128 x = _mm_loadu_ps(a + 2 * k);
        const __m128 y = _mm_loadu_ps(c + 2 * k);
        const __m128 y_re = _mm_shuffle_ps(y, y, _MM_SHUFFLE(2, 2, 0, 0));
        const __m128 y_im = _mm_shuffle_ps(y, y, _MM_SHUFFLE(3, 3, 1, 1));
        const __m128 x_swapped = _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1));
        // (ar yr - ai yi, ai yr + ar yi)
        const __m128 cross = _mm_xor_ps(_mm_mul_ps(x_swapped, y_im), negate_real);
        _mm_storeu_ps(a + 2 * k, _mm_add_ps(_mm_mul_ps(x, y_re), cross));
    }
#endif
    for (; k < m; ++k) {
        const float ar = a[2 * k], ai = a[2 * k + 1];
        a[2 * k] = ar * c[2 * k] - ai * c[2 * k + 1];
        a[2 * k + 1] = ar * c[2 * k + 1] + ai * c[2 * k];
    }
}

void dsp_chirp_z(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float w)
{
    if (n <= 0)
        return;
    float* block = static_cast<float*>(sgm_calloc(static_cast<size_t>(dsp_chirp_z_work_size(n)), sizeof(float)));
    dsp_chirp_z_work(re_in, im_in, re_out, im_out, n, w, block);
    std::free(block);
}

void dsp_chirp_z_work(const float* re_in, const float* im_in, float* re_out, float* im_out, int n, float w,
                      float* block)
{
    if (n <= 0)
        return;
    const int m = chirp_length(n);
    float* a = block;
    float* b = block + 2 * m;
    float* c = block + 4 * m;

    // The angles and their sines and cosines pass through A's space, which is filled after.
    float* angles = a;
    float* sines = a + n;
    float* cosines = a + 2 * n;
    for (int i = 0; i < n; ++i)
        angles[i] = static_cast<float>(static_cast<double>(i) * i * (-static_cast<double>(w) / 2.0));
    dsp_sincos_floats(angles, sines, cosines, n);
    write_chirp(b, c, sines, cosines, n, m);
    b[0] = c[0] = 1.0f;
    b[1] = c[1] = 0.0f;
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
    std::fill(a + 2 * n, a + 2 * m, 0.0f);
    split_radix_fft(2 * m, -1, a);
    split_radix_fft(2 * m, -1, c);
    dsp_multiply_spectra(a, c, m);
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
}

namespace {
// One component's cosine row by the Chebyshev recurrence.
struct cosine_row {
    float d, v0, v1;
};

cosine_row start_row(float freq, float amp, float phase, int rate, int h)
{
    const float omega = static_cast<float>(2.0 * M_PI / rate * freq);
    const float s0 = static_cast<float>(-h);
    const float s1 = static_cast<float>(1 - h);
    const float arg0 = phase + s0 * omega;
    const float arg1 = s1 * omega + phase;
    return {static_cast<float>(2.0 * std::cos(static_cast<double>(omega))),
            static_cast<float>(std::cos(static_cast<double>(arg0)) * amp),
            static_cast<float>(std::cos(static_cast<double>(arg1)) * amp)};
}

// One group of four rows side by side: the values at k - 2 and k - 1 of each row.
struct row_group {
    float d[4], a[4], b[4];
};

// Adds groups g[0 .. count) to y[0 .. n), each sample summed as y + row 0 + row 1 + ... of the
// first group, then of the next, in component order. Row values come from one multiply and one
// subtraction each, so the result does not depend on how the work is laid out.
void add_row_groups_scalar(row_group* g, int count, int n, float* y)
{
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < n; ++k) {
            float v[4];
            for (int r = 0; r < 4; ++r) {
                if (k == 0)
                    v[r] = g[i].a[r];
                else if (k == 1)
                    v[r] = g[i].b[r];
                else {
                    v[r] = g[i].d[r] * g[i].b[r] - g[i].a[r];
                    g[i].a[r] = g[i].b[r];
                    g[i].b[r] = v[r];
                }
            }
            y[k] = (((y[k] + v[0]) + v[1]) + v[2]) + v[3];
        }
    }
}

#if defined(__SSE2__)
// The same sums for up to four groups at once: their recurrences are independent chains, run
// side by side four samples at a time, and each block of four samples is turned so that the
// additions into y run across samples in the order above.
void add_row_groups(row_group* g, int count, int n, float* y)
{
    constexpr int most = 4;
    if (count == 0)
        return;
    __m128 d[most], a[most], b[most];
    for (int i = 0; i < count; ++i) {
        d[i] = _mm_loadu_ps(g[i].d);
        a[i] = _mm_loadu_ps(g[i].a);
        b[i] = _mm_loadu_ps(g[i].b);
    }
    const auto add_in_order = [](float* out, __m128 r0, __m128 r1, __m128 r2, __m128 r3) {
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3); // now row r at four samples
        _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_loadu_ps(out), r0), r1), r2), r3));
    };
    int k = 0;
    if (n >= 4) {
        // Samples 0 and 1 are the rows' starting values.
        for (int i = 0; i < count; ++i) {
            const __m128 v2 = _mm_sub_ps(_mm_mul_ps(d[i], b[i]), a[i]);
            const __m128 v3 = _mm_sub_ps(_mm_mul_ps(d[i], v2), b[i]);
            add_in_order(y, a[i], b[i], v2, v3);
            a[i] = v2;
            b[i] = v3;
        }
        for (k = 4; k + 4 <= n; k += 4) {
            __m128 v[most][4];
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < count; ++i) {
                    v[i][j] = _mm_sub_ps(_mm_mul_ps(d[i], b[i]), a[i]);
                    a[i] = b[i];
                    b[i] = v[i][j];
                }
            for (int i = 0; i < count; ++i)
                add_in_order(y + k, v[i][0], v[i][1], v[i][2], v[i][3]);
        }
        for (int i = 0; i < count; ++i) {
            _mm_storeu_ps(g[i].a, a[i]);
            _mm_storeu_ps(g[i].b, b[i]);
        }
    }
    if (k == 0) {
        add_row_groups_scalar(g, count, n, y);
        return;
    }
    // The last samples, fewer than four: the recurrence goes on from where the blocks left it.
    for (int i = 0; i < count; ++i)
        for (int j = k; j < n; ++j) {
            float v[4];
            for (int r = 0; r < 4; ++r) {
                v[r] = g[i].d[r] * g[i].b[r] - g[i].a[r];
                g[i].a[r] = g[i].b[r];
                g[i].b[r] = v[r];
            }
            y[j] = (((y[j] + v[0]) + v[1]) + v[2]) + v[3];
        }
}
#else
void add_row_groups(row_group* g, int count, int n, float* y)
{
    add_row_groups_scalar(g, count, n, y);
}
#endif

// Adds the rows of the components whose amplitude is not zero into y[0 .. n): in groups of four
// recurrences while four are left, each added in component order, then one at a time. Gathered
// as they come, so nothing is allocated.
template <typename frequency_of>
void add_cosine_rows(frequency_of freq, const float* amp, const float* phase, int count, int rate, int n, float* y)
{
    const int h = n / 2;
    constexpr int batch = 4;
    row_group groups[batch];
    cosine_row row[4];
    int gathered = 0;
    int grouped = 0;
    for (int c = 0; c < count; ++c) {
        if (amp[c] == 0.0f)
            continue;
        row[gathered++] = start_row(freq(c), amp[c], phase[c], rate, h);
        if (gathered < 4)
            continue;
        gathered = 0;
        for (int r = 0; r < 4; ++r) {
            groups[grouped].d[r] = row[r].d;
            groups[grouped].a[r] = row[r].v0; // v[k - 2]
            groups[grouped].b[r] = row[r].v1; // v[k - 1]
        }
        if (++grouped == batch) {
            add_row_groups(groups, grouped, n, y);
            grouped = 0;
        }
    }
    add_row_groups(groups, grouped, n, y);
    for (int r = 0; r < gathered; ++r) {
        float a = row[r].v0, b = row[r].v1;
        const float d = row[r].d;
        y[0] += a;
        if (n > 1)
            y[1] += b;
        for (int k = 2; k < n; ++k) {
            const float v = d * b - a;
            a = b;
            b = v;
            y[k] += v;
        }
    }
}
} // namespace

float* dsp_cosine_sum(const float* freq, const float* amp, const float* phase, int count, int rate, int n)
{
    const size_t size = static_cast<size_t>(n > 2 ? n : 2);
    float* y = static_cast<float*>(sgm_calloc(size, sizeof(float)));
    add_cosine_rows([freq](int c) { return freq[c]; }, amp, phase, count, rate, n, y);
    return y;
}

void dsp_harmonic_cosine_sum(float f0, const float* amp, const float* phase, int count, int rate, int n, float* y)
{
    std::fill(y, y + (n > 2 ? n : 2), 0.0f);
    add_cosine_rows([f0](int c) { return static_cast<float>(c + 1) * f0; }, amp, phase, count, rate, n, y);
}

float* dsp_dct_ortho(const float* x, int n)
{
    float* y = sgm_zeroed_floats(n);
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
