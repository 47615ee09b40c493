// The real transforms' passes on 256-bit vectors: the packed real FFT's, eight points and their
// mirrors per step from the middle of the spectrum outwards, and the DCT's and DST's twiddle passes.
#include "engine/signal/real_fft_wide.h"

#include "engine/signal/real_fft.h"

#if defined(__x86_64__) || defined(__i386__)
#include "engine/signal/fast_math_avx.h"

#include <immintrin.h>
#define QL_REAL_WIDE_PASSES 1
#endif

#include <atomic>
#include <cmath>

namespace real_fft_detail {
#if QL_REAL_WIDE_PASSES
namespace {
std::atomic<bool> g_wide_enabled{dsp_processor_has_avx()};

// The twiddle recurrences restart from exact values every 128 points (256 floats) of the real
// FFT's passes and every 128 values of p of the cosine passes.
constexpr int k_segment_points = 128;

// Registers of four points, each value duplicated over the point's two floats.
DSP_AVX inline __m256 duplicated(__m256d v)
{
    const __m128 f = _mm256_cvtpd_ps(v);
    return _mm256_set_m128(_mm_unpackhi_ps(f, f), _mm_unpacklo_ps(f, f));
}

DSP_AVX inline __m256 reversed_points(__m256 v)
{
    return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(1, 0, 3, 2));
}

DSP_AVX inline __m256 swapped_parts(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }

DSP_AVX inline __m256 part_signs(bool real, bool imag)
{
    const float r = real ? -0.0f : 0.0f, i = imag ? -0.0f : 0.0f;
    return _mm256_set_ps(i, r, i, r, i, r, i, r);
}

struct complex_double {
    double re, im;
    complex_double operator*(const complex_double& o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
};

// exp(i x) for |x| <= pi/16 to double precision, without the latency of a library call: Taylor
// series whose first omitted terms are below 1e-20, evaluated in a short tree.
inline complex_double small_angle_exp(double x)
{
    const double y = x * x, y2 = y * y, y4 = y2 * y2;
    const double sin_low = 1.0 - y * (1.0 / 6.0), sin_mid = 1.0 / 120.0 - y * (1.0 / 5040.0);
    const double sin_high = 1.0 / 362880.0 - y * (1.0 / 39916800.0) + y2 * (1.0 / 6227020800.0);
    const double cos_low = 1.0 - y * 0.5, cos_mid = 1.0 / 24.0 - y * (1.0 / 720.0);
    const double cos_high = 1.0 / 40320.0 - y * (1.0 / 3628800.0) + y2 * (1.0 / 479001600.0);
    return {cos_low + y2 * cos_mid + y4 * cos_high, x * (sin_low + y2 * sin_mid + y4 * sin_high)};
}

// Rotations by j angles for j = First .. First + 7, four per register: register g holds
// j = First + 4g .. First + 4g + 3, ascending or (Descending) descending across its lanes. They
// carry a segment's exact first twiddle to the lanes of its first step; the rotation by eight
// angles carries those on to the second step, and the lanes' recurrences take over from there.
template <int First, bool Descending>
class angle_multiples {
public:
    DSP_AVX explicit angle_multiples(double angle)
    {
        const complex_double e1 = small_angle_exp(angle);
        const complex_double e0 = {1.0, 0.0}, e2 = e1 * e1, e3 = e2 * e1, e4 = e2 * e2, e8 = e4 * e4;
        const complex_double& a = First == 0 ? e0 : e1;
        const complex_double& b = First == 0 ? e1 : e2;
        const complex_double& c = First == 0 ? e2 : e3;
        const complex_double& d = First == 0 ? e3 : e4;
        m_cos[0] = Descending ? _mm256_setr_pd(d.re, c.re, b.re, a.re) : _mm256_setr_pd(a.re, b.re, c.re, d.re);
        m_sin[0] = Descending ? _mm256_setr_pd(d.im, c.im, b.im, a.im) : _mm256_setr_pd(a.im, b.im, c.im, d.im);
        const __m256d r = _mm256_set1_pd(e4.re), i = _mm256_set1_pd(e4.im);
        m_cos[1] = _mm256_sub_pd(_mm256_mul_pd(r, m_cos[0]), _mm256_mul_pd(i, m_sin[0]));
        m_sin[1] = _mm256_add_pd(_mm256_mul_pd(r, m_sin[0]), _mm256_mul_pd(i, m_cos[0]));
        m_cos_eight = static_cast<float>(e8.re);
        m_sin_eight = static_cast<float>(e8.im);
        m_twice_sin_eight = static_cast<float>(2.0 * e8.im);
    }

    // (re + i im) exp(i j angle), or exp(-i j angle) Backwards, for the lanes of register g.
    template <bool Backwards>
    DSP_AVX void rotate(int g, double re, double im, __m256d& out_re, __m256d& out_im) const
    {
        const __m256d r = _mm256_set1_pd(re), i = _mm256_set1_pd(im);
        const __m256d sin = Backwards ? _mm256_xor_pd(m_sin[g], _mm256_set1_pd(-0.0)) : m_sin[g];
        out_re = _mm256_sub_pd(_mm256_mul_pd(r, m_cos[g]), _mm256_mul_pd(i, sin));
        out_im = _mm256_add_pd(_mm256_mul_pd(i, m_cos[g]), _mm256_mul_pd(r, sin));
    }

    // (re + i im) exp(i 8 angle), or exp(-i 8 angle) Backwards, lane by lane in single precision.
    template <bool Backwards>
    DSP_AVX void rotate_eight(__m256& re, __m256& im) const
    {
        const __m256 c = _mm256_set1_ps(m_cos_eight), s = _mm256_set1_ps(Backwards ? -m_sin_eight : m_sin_eight);
        const __m256 new_re = _mm256_sub_ps(_mm256_mul_ps(c, re), _mm256_mul_ps(s, im));
        im = _mm256_add_ps(_mm256_mul_ps(c, im), _mm256_mul_ps(s, re));
        re = new_re;
    }

    // 2 sin(8 angle): the step of the three-term recurrence of lanes eight values apart.
    float twice_sin_eight() const { return m_twice_sin_eight; }

private:
    __m256d m_cos[2], m_sin[2];
    float m_cos_eight, m_sin_eight, m_twice_sin_eight;
};

// Halved cosine and sine of the angles 2 pi k / n of four points.
struct half_twiddles {
    __m256 c, s;
};

// Twiddles of the first step of a segment from top down, given the exact cosine c and sine s at
// top: its lower four points (g 1, j = 7..4 back from top) or its upper four (g 0, j = 3..0).
DSP_AVX inline half_twiddles segment_twiddles(const angle_multiples<0, true>& back, int g, double c, double s)
{
    __m256d cos, sin;
    back.rotate<true>(g, 0.5 * c, 0.5 * s, cos, sin);
    return {duplicated(cos), duplicated(sin)};
}

// The twiddles of the same lanes one step (eight points) further down.
DSP_AVX inline half_twiddles eight_further(const angle_multiples<0, true>& back, half_twiddles w)
{
    back.rotate_eight<true>(w.c, w.s);
    return w;
}

// u(j + 8) = u(j - 8) - 2i sin(8 phi) u(j) lane by lane, walking down in k.
DSP_AVX inline half_twiddles next_twiddles(const half_twiddles& before, const half_twiddles& now, __m256 step)
{
    return {_mm256_add_ps(before.c, _mm256_mul_ps(step, now.s)), _mm256_sub_ps(before.s, _mm256_mul_ps(step, now.c))};
}

// The butterflies of four points k .. k+3 at front and their mirrors N-k .. N-k-3, which lie
// reversed from back on: wr = 0.5 - 0.5 sin, wi = 0.5 cos.
template <bool Post>
DSP_AVX inline void butterflies(float* front, float* back, const half_twiddles& w)
{
    const __m256 f = _mm256_loadu_ps(front);
    const __m256 b = reversed_points(_mm256_loadu_ps(back));
    const __m256 x = _mm256_blend_ps(_mm256_sub_ps(f, b), _mm256_add_ps(f, b), 0xaa);
    const __m256 wr = _mm256_sub_ps(_mm256_set1_ps(0.5f), w.s);
    // (wr xr - wi xi, wr xi + wi xr) after the complex transform, (wr xr + wi xi, wr xi - wi xr) before it.
    const __m256 wi = _mm256_xor_ps(w.c, Post ? part_signs(true, false) : part_signs(false, true));
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(wr, x), _mm256_mul_ps(wi, swapped_parts(x)));
    _mm256_storeu_ps(front, _mm256_sub_ps(f, y));
    _mm256_storeu_ps(back, reversed_points(_mm256_add_ps(b, _mm256_xor_ps(y, part_signs(false, true)))));
}

// split_radix_rfft_post (Post) or split_radix_rfft_pre on n >= 32 floats.
template <bool Post>
DSP_AVX void real_pass(int n, float* a)
{
    const int points = n / 2, middle = n / 4;
    const angle_multiples<0, true> back(2.0 * M_PI / n);
    const __m256 step = _mm256_set1_ps(back.twice_sin_eight());
    // The middle point keeps its value; the first step pairs it with itself under a zero twiddle.
    const float middle_re = a[2 * middle], middle_im = a[2 * middle + 1];
    for (int top = middle; top > 0; top -= k_segment_points) {
        double c = 0.0, s = 1.0; // exact at the middle
        if (top != middle)
            sincos(2.0 * M_PI * top / n, &s, &c);
        half_twiddles low = segment_twiddles(back, 1, c, s), high = segment_twiddles(back, 0, c, s);
        half_twiddles next_low = eight_further(back, low), next_high = eight_further(back, high);
        const int bottom = top > k_segment_points ? top - k_segment_points : 0;
        for (int k = top - 7; k > bottom; k -= 8) {
            butterflies<Post>(a + 2 * k, a + 2 * (points - k - 3), low);
            butterflies<Post>(a + 2 * (k + 4), a + 2 * (points - k - 7), high);
            const half_twiddles after_low = next_twiddles(low, next_low, step);
            const half_twiddles after_high = next_twiddles(high, next_high, step);
            low = next_low;
            high = next_high;
            next_low = after_low;
            next_high = after_high;
        }
    }
    a[2 * middle] = middle_re;
    a[2 * middle + 1] = middle_im;
}

// Twiddles wr = 0.5 (cos - sin) and wi = 0.5 (cos + sin) of eight consecutive values of p.
struct cosine_twiddles {
    __m256 wr, wi;
};

// The twiddles of the first step of a segment starting at p0, given 0.5 (1 + i) exp(i theta(p0)):
// wr + i wi is that times exp(i j psi), j = 1..8.
DSP_AVX inline cosine_twiddles cosine_segment_twiddles(const angle_multiples<1, false>& ahead, double re, double im)
{
    __m256d low_re, low_im, high_re, high_im;
    ahead.rotate<false>(0, re, im, low_re, low_im);
    ahead.rotate<false>(1, re, im, high_re, high_im);
    return {_mm256_set_m128(_mm256_cvtpd_ps(high_re), _mm256_cvtpd_ps(low_re)),
            _mm256_set_m128(_mm256_cvtpd_ps(high_im), _mm256_cvtpd_ps(low_im))};
}

DSP_AVX inline __m256 reversed_values(__m256 v)
{
    return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
}

// (a[p], a[n-p]) for eight p from front on, their mirrors lying reversed from back on.
template <bool Sine>
DSP_AVX inline void cosine_butterflies(float* front, float* back, const cosine_twiddles& w)
{
    const __m256 x = _mm256_loadu_ps(front);
    const __m256 y = reversed_values(_mm256_loadu_ps(back));
    const __m256 rx = _mm256_mul_ps(w.wr, x), ry = _mm256_mul_ps(w.wr, y);
    const __m256 ix = _mm256_mul_ps(w.wi, x), iy = _mm256_mul_ps(w.wi, y);
    _mm256_storeu_ps(front, Sine ? _mm256_sub_ps(iy, rx) : _mm256_add_ps(rx, iy));
    _mm256_storeu_ps(back, reversed_values(Sine ? _mm256_add_ps(ix, ry) : _mm256_sub_ps(ix, ry)));
}

// The twiddle pass of the DCT (DST) on n >= 16 values, p = 1 .. n/2 - 1 in steps of eight from
// restarts every 128 values of p; the middle value is scaled on its own.
template <bool Sine>
DSP_AVX void cosine_pass(int n, float* a)
{
    const int m = n / 2;
    const double psi = M_PI / (2.0 * n);
    const angle_multiples<1, false> ahead(psi);
    const __m256 step = _mm256_set1_ps(ahead.twice_sin_eight());
    const float middle = a[m];
    for (int first = 0; first < m; first += k_segment_points) {
        double c = 1.0, s = 0.0; // exact at p = 0
        if (first != 0)
            sincos(first * psi, &s, &c);
        const double re = 0.5 * (c - s), im = 0.5 * (c + s);
        cosine_twiddles w = cosine_segment_twiddles(ahead, re, im), next = w;
        ahead.rotate_eight<false>(next.wr, next.wi);
        const int end = first + k_segment_points < m ? first + k_segment_points : m;
        for (int p = first + 1; p + 7 <= end; p += 8) {
            cosine_butterflies<Sine>(a + p, a + n - p - 7, w);
            // w(p + 8) = w(p - 8) + 2i sin(8 psi) w(p): the twiddles are a fixed multiple of exp(i theta).
            const cosine_twiddles after = {_mm256_sub_ps(w.wr, _mm256_mul_ps(step, next.wi)),
                                           _mm256_add_ps(w.wi, _mm256_mul_ps(step, next.wr))};
            w = next;
            next = after;
        }
    }
    a[m] = static_cast<float>(middle * 0.7071067811865476);
}

// Runs pass when n fits it and the wide passes are on.
bool run_wide(bool fits, void (*pass)(int, float*), int n, float* a)
{
    if (!fits || !g_wide_enabled.load(std::memory_order_relaxed))
        return false;
    pass(n, a);
    return true;
}
} // namespace

bool wide_real_pass(int n, bool post, float* a)
{
    return run_wide(n >= 32, post ? real_pass<true> : real_pass<false>, n, a);
}

bool wide_cosine_pass(int n, bool sine, float* a)
{
    return run_wide(n >= 16, sine ? cosine_pass<true> : cosine_pass<false>, n, a);
}
#else
bool wide_real_pass(int, bool, float*) { return false; }
bool wide_cosine_pass(int, bool, float*) { return false; }
#endif
} // namespace real_fft_detail

bool split_radix_real_enable_wide_passes(bool enable)
{
#if QL_REAL_WIDE_PASSES
    const bool previous = real_fft_detail::g_wide_enabled.load();
    real_fft_detail::g_wide_enabled.store(enable && dsp_processor_has_avx());
    return previous;
#else
    (void)enable;
    return false;
#endif
}
