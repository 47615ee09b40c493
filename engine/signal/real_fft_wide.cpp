// The packed real FFT's passes on 256-bit vectors: eight points and their mirrors per step, from
// the middle of the spectrum outwards.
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

// The twiddle recurrence restarts from exact values every 128 points (256 floats).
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

// Halved cosine and sine of the angles 2 pi k / n of four points.
struct half_twiddles {
    __m256 c, s;
};

struct complex_double {
    double re, im;
    complex_double operator*(const complex_double& o) const { return {re * o.re - im * o.im, re * o.im + im * o.re}; }
};

// Cosine and sine of j phi (phi = 2 pi / n) for the sixteen points k = top - j of a segment's
// first two steps, which take its exact first twiddle back by j phi; in the order the registers
// hold the points: a step's lower four points, then its upper four, each ascending in k.
class segment_seeds {
public:
    DSP_AVX explicit segment_seeds(int n)
    {
        complex_double e1;
        sincos(2.0 * M_PI / n, &e1.im, &e1.re);
        const complex_double e2 = e1 * e1, e3 = e2 * e1, e4 = e2 * e2, e8 = e4 * e4, e12 = e8 * e4;
        // j = 3, 2, 1, 0 lane by lane; the other registers rotate it by 4, 8 and 12 steps more.
        const __m256d first_cos = _mm256_setr_pd(e3.re, e2.re, e1.re, 1.0);
        const __m256d first_sin = _mm256_setr_pd(e3.im, e2.im, e1.im, 0.0);
        const complex_double further[4] = {e4, {1.0, 0.0}, e12, e8};
        for (int g = 0; g < 4; ++g) {
            const __m256d r = _mm256_set1_pd(further[g].re), i = _mm256_set1_pd(further[g].im);
            m_cos[g] = _mm256_sub_pd(_mm256_mul_pd(r, first_cos), _mm256_mul_pd(i, first_sin));
            m_sin[g] = _mm256_add_pd(_mm256_mul_pd(r, first_sin), _mm256_mul_pd(i, first_cos));
        }
        m_twice_sin_step = static_cast<float>(2.0 * e8.im);
    }

    // Register g (lower/upper of the first step, lower/upper of the second) of the segment whose
    // first point has the angle with cosine c and sine s.
    DSP_AVX half_twiddles at(int g, double c, double s) const
    {
        const __m256d half_c = _mm256_set1_pd(0.5 * c), half_s = _mm256_set1_pd(0.5 * s);
        return {duplicated(_mm256_add_pd(_mm256_mul_pd(half_c, m_cos[g]), _mm256_mul_pd(half_s, m_sin[g]))),
                duplicated(_mm256_sub_pd(_mm256_mul_pd(half_s, m_cos[g]), _mm256_mul_pd(half_c, m_sin[g])))};
    }

    // 2 sin(8 phi): the step constant of each lane's three-term recurrence.
    float twice_sin_step() const { return m_twice_sin_step; }

private:
    __m256d m_cos[4], m_sin[4];
    float m_twice_sin_step;
};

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

template <bool Post>
DSP_AVX void real_pass(int n, float* a)
{
    const int points = n / 2, middle = n / 4;
    const segment_seeds seeds(n);
    const __m256 step = _mm256_set1_ps(seeds.twice_sin_step());
    // The middle point keeps its value; the first step pairs it with itself under a zero twiddle.
    const float middle_re = a[2 * middle], middle_im = a[2 * middle + 1];
    for (int top = middle; top > 0; top -= k_segment_points) {
        double c = 0.0, s = 1.0; // exact at the middle
        if (top != middle)
            sincos(2.0 * M_PI * top / n, &s, &c);
        half_twiddles low = seeds.at(0, c, s), high = seeds.at(1, c, s);
        half_twiddles next_low = seeds.at(2, c, s), next_high = seeds.at(3, c, s);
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
} // namespace
#endif

bool wide_passes_enabled()
{
#if QL_REAL_WIDE_PASSES
    return g_wide_enabled.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool wide_real_pass(int n, bool post, float* a)
{
    if (n < 32 || !wide_passes_enabled())
        return false;
#if QL_REAL_WIDE_PASSES
    if (post)
        real_pass<true>(n, a);
    else
        real_pass<false>(n, a);
    return true;
#else
    (void)a;
    return false;
#endif
}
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
