// Split steps and fixed kernels of the split-radix FFT (positive direction, results left in
// bit-reversed order within each block).
#include "engine/signal/fft_internal.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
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

template <bool Conj>
inline void step1_pair(float* a, int q, const packed_twiddles& t)
{
    const __m128 p0 = load_points<Conj>(a), p1 = load_points<Conj>(a + q);
    const __m128 p2 = load_points<Conj>(a + 2 * q), p3 = load_points<Conj>(a + 3 * q);
    const __m128 x0 = _mm_add_ps(p0, p2), x1 = _mm_sub_ps(p0, p2);
    const __m128 x2 = _mm_add_ps(p1, p3), x3 = _mm_sub_ps(p1, p3);
    const __m128 ix3 = times_i(x3);
    _mm_storeu_ps(a, _mm_add_ps(x0, x2));
    _mm_storeu_ps(a + q, _mm_sub_ps(x0, x2));
    _mm_storeu_ps(a + 2 * q, complex_times(_mm_add_ps(x1, ix3), _mm_load_ps(t.wr), _mm_load_ps(t.wi)));
    _mm_storeu_ps(a + 3 * q, complex_times(_mm_sub_ps(x1, ix3), _mm_load_ps(t.w3r), _mm_load_ps(t.w3i)));
}

inline void step2_pair(float* a, int q, const packed_twiddles& t)
{
    const __m128 half = _mm_set1_ps(k_cos_pi_4);
    const __m128 p0 = _mm_loadu_ps(a), p1 = _mm_loadu_ps(a + q);
    const __m128 ip2 = times_i(_mm_loadu_ps(a + 2 * q)), ip3 = times_i(_mm_loadu_ps(a + 3 * q));
    const __m128 y0 = _mm_add_ps(p0, ip2), z0 = _mm_sub_ps(p0, ip2);
    const __m128 y1 = _mm_add_ps(p1, ip3), z1 = _mm_sub_ps(p1, ip3);
    const __m128 e1 = _mm_mul_ps(_mm_add_ps(y1, times_i(y1)), half); // e^{i pi/4} y1
    const __m128 e3 = _mm_mul_ps(_mm_sub_ps(times_i(z1), z1), half); // e^{3i pi/4} z1
    const __m128 vr = _mm_load_ps(t.wr), vi = _mm_load_ps(t.wi);
    const __m128 v3r = _mm_load_ps(t.w3r), v3i = _mm_load_ps(t.w3i);
    _mm_storeu_ps(a, complex_times(_mm_add_ps(y0, e1), vr, vi));
    _mm_storeu_ps(a + q, complex_times(_mm_sub_ps(y0, e1), vr, vi));
    _mm_storeu_ps(a + 2 * q, complex_times(_mm_add_ps(z0, e3), v3r, v3i));
    _mm_storeu_ps(a + 3 * q, complex_times(_mm_sub_ps(z0, e3), v3r, v3i));
}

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

// Twiddles of the points b .. b+count-1 (b a multiple of 32) in segments of 32: exact at each
// segment's start, the next by one rotation, the rest by the three-term recurrence; cubes by
// the triple-angle rule. The segments' recurrences run side by side (independent chains).
void front_twiddles(int b, int count, float phi, float sin_phi, float cos_phi, twiddle* out)
{
    const float step = 2.0f * sin_phi;
    const float step3 = 2.0f * (sin_phi * (3.0f - 4.0f * sin_phi * sin_phi));
    for (int start = 0; start < count; start += 32) {
        twiddle cur;
        sincosf(static_cast<float>(static_cast<double>(b + start) * static_cast<double>(phi)), &cur.i, &cur.r);
        cube(cur);
        out[start] = b + start == 0 ? k_one : cur;
        if (start + 1 < count) {
            twiddle next = {cur.r * cos_phi - cur.i * sin_phi, cur.r * sin_phi + cur.i * cos_phi, 0.0f, 0.0f};
            cube(next);
            out[start + 1] = next;
        }
    }
    for (int k = 2; k < 32; ++k) {
        for (int start = 0; start + k < count; start += 32) {
            const twiddle& p = out[start + k - 2];
            const twiddle& c = out[start + k - 1];
            out[start + k] = {p.r - step * c.i, p.i + step * c.r, p.r3 - step3 * c.i3, p.i3 + step3 * c.r3};
        }
    }
}

// The twiddles of point quarter - j from those of point j (symmetry about the quarter's middle).
template <int Type>
twiddle mirrored(const twiddle& w)
{
    if (Type == 1) // i conj(w), -i conj(w^3)
        return {w.i, w.r, -w.i3, -w.r3};
    // e^{i pi/4} conj(v), e^{3i pi/4} conj(v^3)
    return {k_cos_pi_4 * (w.r + w.i), k_cos_pi_4 * (w.r - w.i), k_cos_pi_4 * (w.i3 - w.r3),
            k_cos_pi_4 * (w.r3 + w.i3)};
}

template <int Type>
constexpr twiddle middle_twiddle()
{
    if (Type == 1)
        return {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4};
    return {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8};
}

// The twiddles w^j and w^(3j), j < n/8, of a split module over n floats.
template <int Type>
void module_twiddles(int n, twiddle* out)
{
    const int quarter = n / 8;
    const int half = quarter / 2;
    const float phi = static_cast<float>((Type == 1 ? 2.0 : 1.0) * M_PI / static_cast<double>(n / 2));
    float sin_phi, cos_phi;
    sincosf(phi, &sin_phi, &cos_phi);
    front_twiddles(0, half, phi, sin_phi, cos_phi, out);
    out[half] = middle_twiddle<Type>();
    for (int j = 1; j < half; ++j)
        out[quarter - j] = mirrored<Type>(out[j]);
}

// Points 0 .. count-1 of a split module whose quarters lie q floats apart.
template <int Type, bool Conj>
void apply_module(int count, int q, float* a, const twiddle* tw)
{
    int k = 0;
#if defined(__SSE2__)
    for (; k + 1 < count; k += 2) {
        const twiddle& w0 = tw[k];
        const twiddle& w1 = tw[k + 1];
        const packed_twiddles t = {{w0.r, w0.r, w1.r, w1.r},
                                   {-w0.i, w0.i, -w1.i, w1.i},
                                   {w0.r3, w0.r3, w1.r3, w1.r3},
                                   {-w0.i3, w0.i3, -w1.i3, w1.i3}};
        if (Type == 1)
            step1_pair<Conj>(a + 2 * k, q, t);
        else
            step2_pair(a + 2 * k, q, t);
    }
#endif
    for (; k < count; ++k) {
        if (Type == 1)
            step1<Conj>(a + 2 * k, q, tw[k]);
        else
            step2(a + 2 * k, q, tw[k]);
    }
}

// A split module over a block of n floats: the front half of each quarter with generated
// twiddles, the back half with their mirror images, the middle point with exact constants.
template <int Type, bool Conj>
void split_module(int n, float* a)
{
    const int quarter = n / 8;
    const int half = quarter / 2;
    const int q = n / 4;
    const float phi = static_cast<float>((Type == 1 ? 2.0 : 1.0) * M_PI / static_cast<double>(n / 2));
    float sin_phi, cos_phi;
    sincosf(phi, &sin_phi, &cos_phi);
    twiddle front[128], back[128];
    for (int b = 0; b < half; b += 128) {
        const int count = half - b < 128 ? half - b : 128;
        front_twiddles(b, count, phi, sin_phi, cos_phi, front);
        apply_module<Type, Conj>(count, q, a + 2 * b, front);
        // Points quarter - j for j = b + count - 1 down to b (j = 0 has no mirror).
        const int mirrors = b == 0 ? count - 1 : count;
        for (int t = 0; t < mirrors; ++t)
            back[t] = mirrored<Type>(front[count - 1 - t]);
        apply_module<Type, Conj>(mirrors, q, a + 2 * (quarter - (b + count - 1)), back);
    }
    const twiddle middle = middle_twiddle<Type>();
    apply_module<Type, Conj>(1, q, a + 2 * half, &middle);
}
} // namespace

void split_radix_make_twiddles(int type, int n, split_radix_twiddle* out)
{
    static_assert(sizeof(split_radix_twiddle) == sizeof(twiddle));
    auto* tw = reinterpret_cast<twiddle*>(out);
    if (type == 1)
        module_twiddles<1>(n, tw);
    else
        module_twiddles<2>(n, tw);
}

void split_radix_module_with(int type, int n, float* a, const split_radix_twiddle* twiddles)
{
    const auto* tw = reinterpret_cast<const twiddle*>(twiddles);
    if (type == 1)
        apply_module<1, false>(n / 8, n / 4, a, tw);
    else
        apply_module<2, false>(n / 8, n / 4, a, tw);
}

namespace {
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
} // namespace

void split_radix_module1(int n, float* a) { split_module<1, false>(n, a); }
void split_radix_module1_conj(int n, float* a) { split_module<1, true>(n, a); }
void split_radix_module2(int n, float* a) { split_module<2, false>(n, a); }

void split_radix_kernel16(float* a)
{
#if defined(__SSE2__)
    static constexpr packed_twiddles first = pack(k_one, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    static constexpr packed_twiddles second =
        pack({k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4}, {k_sin_pi_8, k_cos_pi_8, -k_cos_pi_8, -k_sin_pi_8});
    step1_pair<false>(a, 8, first);
    step1_pair<false>(a + 4, 8, second);
    dft4_sse(a);
    dft4_odd_sse(a + 8);
    dft4_sse(a + 16);
    dft4_sse(a + 24);
#else
    step1<false>(a, 8, k_one);
    step1<false>(a + 2, 8, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step1<false>(a + 4, 8, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    step1<false>(a + 6, 8, {k_sin_pi_8, k_cos_pi_8, -k_cos_pi_8, -k_sin_pi_8});
    dft4(a);
    dft4_odd(a + 8);
    dft4(a + 16);
    dft4(a + 24);
#endif
}

void split_radix_kernel16_odd(float* a)
{
#if defined(__SSE2__)
    static constexpr packed_twiddles first =
        pack(k_one, {k_cos_pi_16, k_sin_pi_16, k_cos_3pi_16, k_sin_3pi_16});
    static constexpr packed_twiddles second =
        pack({k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8}, {k_cos_3pi_16, k_sin_3pi_16, -k_sin_pi_16, k_cos_pi_16});
    step2_pair(a, 8, first);
    step2_pair(a + 4, 8, second);
    dft4_sse(a);
    dft4_odd_sse(a + 8);
    dft4_sse(a + 16);
    dft4_odd_sse(a + 24);
#else
    step2(a, 8, k_one);
    step2(a + 2, 8, {k_cos_pi_16, k_sin_pi_16, k_cos_3pi_16, k_sin_3pi_16});
    step2(a + 4, 8, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step2(a + 6, 8, {k_cos_3pi_16, k_sin_3pi_16, -k_sin_pi_16, k_cos_pi_16});
    dft4(a);
    dft4_odd(a + 8);
    dft4(a + 16);
    dft4_odd(a + 24);
#endif
}

void split_radix_kernel8(float* a)
{
#if defined(__SSE2__)
    static constexpr packed_twiddles twiddles = pack(k_one, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    step1_pair<false>(a, 4, twiddles);
    dft2_sse(a);
    dft2_odd_sse(a + 4);
    dft2_sse(a + 8);
    dft2_sse(a + 12);
#else
    step1<false>(a, 4, k_one);
    step1<false>(a + 2, 4, {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4});
    dft2(a);
    dft2_odd(a + 4);
    dft2(a + 8);
    dft2(a + 12);
#endif
}

void split_radix_kernel8_odd(float* a)
{
#if defined(__SSE2__)
    static constexpr packed_twiddles twiddles = pack(k_one, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    step2_pair(a, 4, twiddles);
    dft2_sse(a);
    dft2_odd_sse(a + 4);
    dft2_sse(a + 8);
    dft2_odd_sse(a + 12);
#else
    step2(a, 4, k_one);
    step2(a + 2, 4, {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8});
    dft2(a);
    dft2_odd(a + 4);
    dft2(a + 8);
    dft2_odd(a + 12);
#endif
}

void split_radix_kernel4_pos(float* a)
{
    const float x0r = a[0] + a[4], x0i = a[1] + a[5];
    const float x1r = a[0] - a[4], x1i = a[1] - a[5];
    const float x2r = a[2] + a[6], x2i = a[3] + a[7];
    const float x3r = a[2] - a[6], x3i = a[3] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r - x3i; // x1 + i x3
    a[3] = x1i + x3r;
    a[6] = x1r + x3i; // x1 - i x3
    a[7] = x1i - x3r;
}

void split_radix_kernel4_neg(float* a)
{
    const float x0r = a[0] + a[4], x0i = a[1] + a[5];
    const float x1r = a[0] - a[4], x1i = a[1] - a[5];
    const float x2r = a[2] + a[6], x2i = a[3] + a[7];
    const float x3r = a[2] - a[6], x3i = a[3] - a[7];
    a[0] = x0r + x2r;
    a[1] = x0i + x2i;
    a[4] = x0r - x2r;
    a[5] = x0i - x2i;
    a[2] = x1r + x3i; // x1 - i x3
    a[3] = x1i - x3r;
    a[6] = x1r - x3i; // x1 + i x3
    a[7] = x1i + x3r;
}

void split_radix_kernel2(float* a) { dft2(a); }
