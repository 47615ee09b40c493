#pragma once
// Butterflies of the split-radix FFT shared by its passes: the type-1 and type-2 split steps
// and the 2- and 4-point DFTs, one point at a time and, with SSE2, two points per register.
// Internal to the transform's source files.
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace split_radix_detail {
constexpr float k_cos_pi_4 = 0.70710677f;
constexpr float k_cos_pi_8 = 0.9238795f;
constexpr float k_sin_pi_8 = 0.38268343f;
constexpr float k_cos_pi_16 = 0.98078525f;
constexpr float k_sin_pi_16 = 0.19509032f;
constexpr float k_cos_3pi_16 = 0.8314696f;
constexpr float k_sin_3pi_16 = 0.55557024f;

struct twiddle {
    float r, i, r3, i3; // w^j and w^(3j)
};

// One segment of at most 32 twiddles of one module: exact at its start, the next by one
// rotation, the rest by the three-term recurrence; cubes by the triple-angle rule.
struct twiddle_chain {
    twiddle* out;
    int length;
    float step, step3;
};

// Type-1 step at point j of a block whose quarters lie q floats apart.
template <bool Conj>
inline void step1(float* a, int q, const twiddle& w)
{
    float* p0 = a;
    float* p1 = a + q;
    float* p2 = a + 2 * q;
    float* p3 = a + 3 * q;
    const float s = Conj ? -1.0f : 1.0f;
    const float x0r = p0[0] + p2[0], x0i = s * (p0[1] + p2[1]);
    const float x1r = p0[0] - p2[0], x1i = s * (p0[1] - p2[1]);
    const float x2r = p1[0] + p3[0], x2i = s * (p1[1] + p3[1]);
    const float x3r = p1[0] - p3[0], x3i = s * (p1[1] - p3[1]);
    p0[0] = x0r + x2r;
    p0[1] = x0i + x2i;
    p1[0] = x0r - x2r;
    p1[1] = x0i - x2i;
    const float tr = x1r - x3i, ti = x1i + x3r;
    const float ur = x1r + x3i, ui = x1i - x3r;
    p2[0] = tr * w.r - ti * w.i;
    p2[1] = tr * w.i + ti * w.r;
    p3[0] = ur * w.r3 - ui * w.i3;
    p3[1] = ur * w.i3 + ui * w.r3;
}

// Type-2 (odd-frequency) step at point j.
inline void step2(float* a, int q, const twiddle& v)
{
    float* p0 = a;
    float* p1 = a + q;
    float* p2 = a + 2 * q;
    float* p3 = a + 3 * q;
    const float y0r = p0[0] - p2[1], y0i = p0[1] + p2[0];
    const float z0r = p0[0] + p2[1], z0i = p0[1] - p2[0];
    const float y1r = p1[0] - p3[1], y1i = p1[1] + p3[0];
    const float z1r = p1[0] + p3[1], z1i = p1[1] - p3[0];
    const float e1r = k_cos_pi_4 * (y1r - y1i), e1i = k_cos_pi_4 * (y1r + y1i);
    const float e3r = -k_cos_pi_4 * (z1r + z1i), e3i = k_cos_pi_4 * (z1r - z1i);
    const float ar = y0r + e1r, ai = y0i + e1i;
    const float br = y0r - e1r, bi = y0i - e1i;
    const float cr = z0r + e3r, ci = z0i + e3i;
    const float dr = z0r - e3r, di = z0i - e3i;
    p0[0] = ar * v.r - ai * v.i;
    p0[1] = ar * v.i + ai * v.r;
    p1[0] = br * v.r - bi * v.i;
    p1[1] = br * v.i + bi * v.r;
    p2[0] = cr * v.r3 - ci * v.i3;
    p2[1] = cr * v.i3 + ci * v.r3;
    p3[0] = dr * v.r3 - di * v.i3;
    p3[1] = dr * v.i3 + di * v.r3;
}

constexpr twiddle k_one = {1.0f, 0.0f, 1.0f, 0.0f};

inline void cube(twiddle& w)
{
    w.r3 = w.r * (4.0f * w.r * w.r - 3.0f);
    w.i3 = w.i * (3.0f - 4.0f * w.i * w.i);
}

#if defined(__SSE2__)
// Two neighbouring points per register: (re j, im j, re j+1, im j+1).
inline __m128 swap_pairs(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)); }

inline __m128 times_i(__m128 v)
{
    const __m128 negate_real = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0,
                                                              static_cast<int>(0x80000000u)));
    return _mm_xor_ps(swap_pairs(v), negate_real);
}

// v * w with w given as duplicated real parts and sign-alternated imaginary parts.
inline __m128 complex_times(__m128 v, __m128 real_dup, __m128 imag_signed)
{
    return _mm_add_ps(_mm_mul_ps(v, real_dup), _mm_mul_ps(swap_pairs(v), imag_signed));
}

template <bool Conj>
inline __m128 load_points(const float* p)
{
    const __m128 v = _mm_loadu_ps(p);
    if (!Conj)
        return v;
    const __m128 negate_imag = _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), 0,
                                                              static_cast<int>(0x80000000u), 0));
    return _mm_xor_ps(v, negate_imag);
}

// Packed twiddles of a pair of points: real parts duplicated, imaginary parts as (-i, i).
struct packed_twiddles {
    alignas(16) float wr[4], wi[4], w3r[4], w3i[4];
};

// The twiddles of a pair of points in registers: real parts duplicated, imaginary parts as (-i, i).
struct pair_twiddles {
    __m128 wr, wi, w3r, w3i;
};

inline pair_twiddles load_pair(const packed_twiddles& t)
{
    return {_mm_load_ps(t.wr), _mm_load_ps(t.wi), _mm_load_ps(t.w3r), _mm_load_ps(t.w3i)};
}

// The pair form of two consecutive twiddle records (r, i, r3, i3).
inline pair_twiddles load_pair(const twiddle* w)
{
    const __m128 negate_even = _mm_castsi128_ps(_mm_set_epi32(0, static_cast<int>(0x80000000u), 0,
                                                              static_cast<int>(0x80000000u)));
    const __m128 w0 = _mm_loadu_ps(&w[0].r), w1 = _mm_loadu_ps(&w[1].r);
    const __m128 first = _mm_movelh_ps(w0, w1);  // r0 i0 r1 i1
    const __m128 cubes = _mm_movehl_ps(w1, w0);  // r3 i3 of both
    return {_mm_shuffle_ps(first, first, _MM_SHUFFLE(2, 2, 0, 0)),
            _mm_xor_ps(_mm_shuffle_ps(first, first, _MM_SHUFFLE(3, 3, 1, 1)), negate_even),
            _mm_shuffle_ps(cubes, cubes, _MM_SHUFFLE(2, 2, 0, 0)),
            _mm_xor_ps(_mm_shuffle_ps(cubes, cubes, _MM_SHUFFLE(3, 3, 1, 1)), negate_even)};
}

template <bool Conj>
inline void step1_pair(float* a, int q, const pair_twiddles& t)
{
    const __m128 p0 = load_points<Conj>(a), p1 = load_points<Conj>(a + q);
    const __m128 p2 = load_points<Conj>(a + 2 * q), p3 = load_points<Conj>(a + 3 * q);
    const __m128 x0 = _mm_add_ps(p0, p2), x1 = _mm_sub_ps(p0, p2);
    const __m128 x2 = _mm_add_ps(p1, p3), x3 = _mm_sub_ps(p1, p3);
    const __m128 ix3 = times_i(x3);
    _mm_storeu_ps(a, _mm_add_ps(x0, x2));
    _mm_storeu_ps(a + q, _mm_sub_ps(x0, x2));
    _mm_storeu_ps(a + 2 * q, complex_times(_mm_add_ps(x1, ix3), t.wr, t.wi));
    _mm_storeu_ps(a + 3 * q, complex_times(_mm_sub_ps(x1, ix3), t.w3r, t.w3i));
}

inline void step2_pair(float* a, int q, const pair_twiddles& t)
{
    const __m128 half = _mm_set1_ps(k_cos_pi_4);
    const __m128 p0 = _mm_loadu_ps(a), p1 = _mm_loadu_ps(a + q);
    const __m128 ip2 = times_i(_mm_loadu_ps(a + 2 * q)), ip3 = times_i(_mm_loadu_ps(a + 3 * q));
    const __m128 y0 = _mm_add_ps(p0, ip2), z0 = _mm_sub_ps(p0, ip2);
    const __m128 y1 = _mm_add_ps(p1, ip3), z1 = _mm_sub_ps(p1, ip3);
    const __m128 e1 = _mm_mul_ps(_mm_add_ps(y1, times_i(y1)), half); // e^{i pi/4} y1
    const __m128 e3 = _mm_mul_ps(_mm_sub_ps(times_i(z1), z1), half); // e^{3i pi/4} z1
    _mm_storeu_ps(a, complex_times(_mm_add_ps(y0, e1), t.wr, t.wi));
    _mm_storeu_ps(a + q, complex_times(_mm_sub_ps(y0, e1), t.wr, t.wi));
    _mm_storeu_ps(a + 2 * q, complex_times(_mm_add_ps(z0, e3), t.w3r, t.w3i));
    _mm_storeu_ps(a + 3 * q, complex_times(_mm_sub_ps(z0, e3), t.w3r, t.w3i));
}

template <bool Conj>
inline void step1_pair(float* a, int q, const packed_twiddles& t)
{
    step1_pair<Conj>(a, q, load_pair(t));
}

inline void step2_pair(float* a, int q, const packed_twiddles& t) { step2_pair(a, q, load_pair(t)); }

// Low complex point of a, then the low complex point of b.
inline __m128 low_points(__m128 a, __m128 b) { return _mm_movelh_ps(a, b); }
// High complex point of a, then the high complex point of b.
inline __m128 high_points(__m128 a, __m128 b) { return _mm_movehl_ps(b, a); }
// (x, -x) for the complex point x held twice.
inline __m128 negate_high(__m128 v)
{
    return _mm_xor_ps(v, _mm_castsi128_ps(_mm_set_epi32(static_cast<int>(0x80000000u), static_cast<int>(0x80000000u), 0, 0)));
}

// 4-point ordinary DFT in bit-reversed order (a type-1 step with twiddle 1).
inline void dft4_sse(float* a)
{
    const __m128 v0 = _mm_loadu_ps(a), v1 = _mm_loadu_ps(a + 4);
    const __m128 s = _mm_add_ps(v0, v1); // (x0, x2)
    const __m128 d = _mm_sub_ps(v0, v1); // (x1, x3)
    const __m128 x0 = low_points(s, s), x2 = high_points(s, s);
    const __m128 x1 = low_points(d, d), x3 = high_points(d, d);
    _mm_storeu_ps(a, _mm_add_ps(x0, negate_high(x2)));
    _mm_storeu_ps(a + 4, _mm_add_ps(x1, negate_high(times_i(x3))));
}

// 4-point odd-frequency DFT in bit-reversed order (a type-2 step with twiddle 1).
inline void dft4_odd_sse(float* a)
{
    const __m128 half = _mm_set1_ps(k_cos_pi_4);
    const __m128 v0 = _mm_loadu_ps(a), v1 = times_i(_mm_loadu_ps(a + 4));
    const __m128 y = _mm_add_ps(v0, v1); // (y0, y1)
    const __m128 z = _mm_sub_ps(v0, v1); // (z0, z1)
    const __m128 y1 = high_points(y, y), z1 = high_points(z, z);
    const __m128 e1 = _mm_mul_ps(_mm_add_ps(y1, times_i(y1)), half);
    const __m128 e3 = _mm_mul_ps(_mm_sub_ps(times_i(z1), z1), half);
    _mm_storeu_ps(a, _mm_add_ps(low_points(y, y), negate_high(e1)));
    _mm_storeu_ps(a + 4, _mm_add_ps(low_points(z, z), negate_high(e3)));
}

// 2-point ordinary and odd-frequency DFTs of the two points held in one register.
inline void dft2_sse(float* a)
{
    const __m128 v = _mm_loadu_ps(a);
    _mm_storeu_ps(a, _mm_add_ps(low_points(v, v), negate_high(high_points(v, v))));
}

inline void dft2_odd_sse(float* a)
{
    const __m128 v = _mm_loadu_ps(a);
    _mm_storeu_ps(a, _mm_add_ps(low_points(v, v), negate_high(times_i(high_points(v, v)))));
}

constexpr packed_twiddles pack(twiddle w0, twiddle w1)
{
    return {{w0.r, w0.r, w1.r, w1.r}, {-w0.i, w0.i, -w1.i, w1.i}, {w0.r3, w0.r3, w1.r3, w1.r3},
            {-w0.i3, w0.i3, -w1.i3, w1.i3}};
}
#endif

// 2-point ordinary and odd-frequency DFTs on neighbouring points.
inline void dft2(float* a)
{
    const float r = a[0] - a[2], i = a[1] - a[3];
    a[0] += a[2];
    a[1] += a[3];
    a[2] = r;
    a[3] = i;
}

inline void dft2_odd(float* a)
{
    const float r0 = a[0], i0 = a[1];
    a[0] = r0 - a[3];
    a[1] = i0 + a[2];
    const float r1 = r0 + a[3], i1 = i0 - a[2];
    a[2] = r1;
    a[3] = i1;
}

inline void dft4(float* a) { step1<false>(a, 2, k_one); }
inline void dft4_odd(float* a) { step2(a, 2, k_one); }
} // namespace split_radix_detail
