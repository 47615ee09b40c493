#pragma once
// Butterflies of the split-radix FFT on 256-bit vectors, (re j, im j, ..., re j+3, im j+3) per
// register, for the files that are used only when the processor has AVX. Each computes lane by
// lane what its two-point form in fft_steps.h computes. Internal to the transform's source files.
#include "engine/signal/fft_steps.h"

#if defined(__x86_64__) || defined(__i386__)
#include "engine/signal/fast_math_avx.h"

#include <immintrin.h>
#define QL_WIDE_STEPS 1

// Named apart from their two-point forms, which take and return 128-bit vectors.
namespace split_radix_detail::wide {
DSP_AVX inline __m256 sign_mask(bool real, bool imag)
{
    const float r = real ? -0.0f : 0.0f, i = imag ? -0.0f : 0.0f;
    return _mm256_set_ps(i, r, i, r, i, r, i, r);
}

DSP_AVX inline __m256 swap_pairs(__m256 v) { return _mm256_permute_ps(v, _MM_SHUFFLE(2, 3, 0, 1)); }

DSP_AVX inline __m256 low_lanes(__m256 a, __m256 b) { return _mm256_permute2f128_ps(a, b, 0x20); }
DSP_AVX inline __m256 high_lanes(__m256 a, __m256 b) { return _mm256_permute2f128_ps(a, b, 0x31); }

DSP_AVX inline __m256 load_two(const float* low, const float* high)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low)), _mm_loadu_ps(high), 1);
}

DSP_AVX inline __m256 times_i(__m256 v) { return _mm256_xor_ps(swap_pairs(v), sign_mask(true, false)); }

DSP_AVX inline __m256 complex_times(__m256 v, __m256 real_dup, __m256 imag_signed)
{
    return _mm256_add_ps(_mm256_mul_ps(v, real_dup), _mm256_mul_ps(swap_pairs(v), imag_signed));
}

struct quad_twiddles {
    __m256 wr, wi, w3r, w3i;
};

// The twiddle records (r, i, r3, i3) of four points, given as those of points (0 | 2) and (1 | 3),
// as duplicated real and signed imaginary parts.
DSP_AVX inline quad_twiddles quad_from_records(__m256 even, __m256 odd)
{
    const __m256 first = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(even), _mm256_castps_pd(odd)));
    const __m256 cubes = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(even), _mm256_castps_pd(odd)));
    const __m256 negate_real = sign_mask(true, false);
    return {_mm256_permute_ps(first, _MM_SHUFFLE(2, 2, 0, 0)),
            _mm256_xor_ps(_mm256_permute_ps(first, _MM_SHUFFLE(3, 3, 1, 1)), negate_real),
            _mm256_permute_ps(cubes, _MM_SHUFFLE(2, 2, 0, 0)),
            _mm256_xor_ps(_mm256_permute_ps(cubes, _MM_SHUFFLE(3, 3, 1, 1)), negate_real)};
}

// Four consecutive twiddle records in the form above.
DSP_AVX inline quad_twiddles load_quad(const twiddle* w)
{
    const __m256 w01 = _mm256_loadu_ps(&w[0].r), w23 = _mm256_loadu_ps(&w[2].r);
    return quad_from_records(_mm256_permute2f128_ps(w01, w23, 0x20), _mm256_permute2f128_ps(w01, w23, 0x31));
}

template <bool Conj>
DSP_AVX inline __m256 load_points(const float* p)
{
    const __m256 v = _mm256_loadu_ps(p);
    return Conj ? _mm256_xor_ps(v, sign_mask(false, true)) : v;
}

// Four points of each quarter, one register per quarter.
struct quad_points {
    __m256 p0, p1, p2, p3;
};

DSP_AVX inline quad_points step1_quad(const quad_points& p, const quad_twiddles& t)
{
    const __m256 x0 = _mm256_add_ps(p.p0, p.p2), x1 = _mm256_sub_ps(p.p0, p.p2);
    const __m256 x2 = _mm256_add_ps(p.p1, p.p3), x3 = _mm256_sub_ps(p.p1, p.p3);
    const __m256 ix3 = times_i(x3);
    return {_mm256_add_ps(x0, x2), _mm256_sub_ps(x0, x2), complex_times(_mm256_add_ps(x1, ix3), t.wr, t.wi),
            complex_times(_mm256_sub_ps(x1, ix3), t.w3r, t.w3i)};
}

DSP_AVX inline quad_points step2_quad(const quad_points& p, const quad_twiddles& t)
{
    const __m256 half = _mm256_set1_ps(k_cos_pi_4);
    const __m256 ip2 = times_i(p.p2), ip3 = times_i(p.p3);
    const __m256 y0 = _mm256_add_ps(p.p0, ip2), z0 = _mm256_sub_ps(p.p0, ip2);
    const __m256 y1 = _mm256_add_ps(p.p1, ip3), z1 = _mm256_sub_ps(p.p1, ip3);
    const __m256 e1 = _mm256_mul_ps(_mm256_add_ps(y1, times_i(y1)), half); // e^{i pi/4} y1
    const __m256 e3 = _mm256_mul_ps(_mm256_sub_ps(times_i(z1), z1), half); // e^{3i pi/4} z1
    return {complex_times(_mm256_add_ps(y0, e1), t.wr, t.wi), complex_times(_mm256_sub_ps(y0, e1), t.wr, t.wi),
            complex_times(_mm256_add_ps(z0, e3), t.w3r, t.w3i), complex_times(_mm256_sub_ps(z0, e3), t.w3r, t.w3i)};
}

template <bool Conj>
DSP_AVX inline quad_points load_quarters(const float* b, int q)
{
    return {load_points<Conj>(b), load_points<Conj>(b + q), load_points<Conj>(b + 2 * q),
            load_points<Conj>(b + 3 * q)};
}

DSP_AVX inline void store_quarters(float* b, int q, const quad_points& p)
{
    _mm256_storeu_ps(b, p.p0);
    _mm256_storeu_ps(b + q, p.p1);
    _mm256_storeu_ps(b + 2 * q, p.p2);
    _mm256_storeu_ps(b + 3 * q, p.p3);
}

// The complex point in the low (high) half of each 128-bit lane, in both halves of that lane.
DSP_AVX inline __m256 low_points(__m256 v) { return _mm256_castpd_ps(_mm256_movedup_pd(_mm256_castps_pd(v))); }
DSP_AVX inline __m256 high_points(__m256 v)
{
    return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(v), _mm256_castps_pd(v)));
}

// Sign bits of the high point of each 128-bit lane (Lanes: 1 low lane, 2 high lane, 3 both).
template <int Lanes>
DSP_AVX inline __m256 high_point_signs()
{
    const float lo = (Lanes & 1) != 0 ? -0.0f : 0.0f, hi = (Lanes & 2) != 0 ? -0.0f : 0.0f;
    return _mm256_setr_ps(0.0f, 0.0f, lo, lo, 0.0f, 0.0f, hi, hi);
}

// v with the 128-bit lanes selected by Lanes (1 low, 2 high) multiplied by i.
template <int Lanes>
DSP_AVX inline __m256 times_i_in(__m256 v)
{
    if (Lanes == 0)
        return v;
    return _mm256_blend_ps(v, times_i(v), ((Lanes & 1) != 0 ? 0x0f : 0) | ((Lanes & 2) != 0 ? 0xf0 : 0));
}
} // namespace split_radix_detail::wide
#endif
