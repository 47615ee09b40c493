// Fixed 16- and 8-point kernels, twiddle recurrences and bit reversal on 256-bit vectors.
// Lane by lane they do the arithmetic of their two-point forms, so the results are identical.
#include "engine/signal/fft_wide.h"

#include "engine/signal/fft_wide_steps.h"

namespace split_radix_detail {
#if QL_WIDE_STEPS
namespace wide {
namespace {
DSP_AVX inline __m256 both_low(__m256 v) { return _mm256_permute2f128_ps(v, v, 0x00); }
DSP_AVX inline __m256 both_high(__m256 v) { return _mm256_permute2f128_ps(v, v, 0x11); }

// (x, -x) in each 128-bit lane from (x, x).
DSP_AVX inline __m256 negate_high(__m256 v) { return _mm256_xor_ps(v, high_point_signs<3>()); }

// The 4-point DFTs (ordinary or odd-frequency) of two 4-point blocks a and b, in bit-reversed
// order; OddA, OddB choose the kind of each.
template <bool OddA, bool OddB>
DSP_AVX inline void dft4_two(__m256 a, __m256 b, float* out_a, float* out_b)
{
    constexpr int odd = (OddA ? 1 : 0) | (OddB ? 2 : 0);
    const __m256 v0 = low_lanes(a, b);
    const __m256 v1 = times_i_in<odd>(high_lanes(a, b));
    const __m256 s = _mm256_add_ps(v0, v1), d = _mm256_sub_ps(v0, v1);
    __m256 t0 = high_points(s), t1 = times_i(high_points(d));
    if (odd != 0) {
        const __m256 half = _mm256_set1_ps(k_cos_pi_4);
        const __m256 e1 = _mm256_mul_ps(_mm256_add_ps(t0, times_i(t0)), half);
        const __m256 e3 = _mm256_mul_ps(_mm256_sub_ps(t1, high_points(d)), half);
        const int lanes = (OddA ? 0x0f : 0) | (OddB ? 0xf0 : 0);
        t0 = _mm256_blend_ps(t0, e1, lanes);
        t1 = _mm256_blend_ps(t1, e3, lanes);
    }
    const __m256 out0 = _mm256_add_ps(low_points(s), negate_high(t0));
    const __m256 out1 = _mm256_add_ps(low_points(d), negate_high(t1));
    _mm256_storeu_ps(out_a, low_lanes(out0, out1));
    _mm256_storeu_ps(out_b, high_lanes(out0, out1));
}

// The 2-point DFTs of the two 2-point blocks in v (OddLanes: 1 low, 2 high block odd-frequency).
template <int OddLanes>
DSP_AVX inline __m256 dft2_two(__m256 v)
{
    return _mm256_add_ps(low_points(v), negate_high(times_i_in<OddLanes>(high_points(v))));
}

// Four twiddles already in the form that load_quad gives, so that constants need no shuffling.
struct packed_quad {
    alignas(32) float wr[8], wi[8], w3r[8], w3i[8];
};

constexpr packed_quad pack_quad(const twiddle (&w)[4])
{
    packed_quad p{};
    for (int k = 0; k < 4; ++k) {
        p.wr[2 * k] = p.wr[2 * k + 1] = w[k].r;
        p.wi[2 * k] = -w[k].i;
        p.wi[2 * k + 1] = w[k].i;
        p.w3r[2 * k] = p.w3r[2 * k + 1] = w[k].r3;
        p.w3i[2 * k] = -w[k].i3;
        p.w3i[2 * k + 1] = w[k].i3;
    }
    return p;
}

DSP_AVX inline quad_twiddles load_packed(const packed_quad& p)
{
    return {_mm256_load_ps(p.wr), _mm256_load_ps(p.wi), _mm256_load_ps(p.w3r), _mm256_load_ps(p.w3i)};
}

// The kernel on the quarters p of the 16-point block at a, which receives the result.
template <bool Odd>
[[gnu::always_inline]] DSP_AVX inline void kernel16(const quad_points& points, float* a)
{
    static constexpr packed_quad ordinary = pack_quad({k_one,
                                                       {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8},
                                                       {k_cos_pi_4, k_cos_pi_4, -k_cos_pi_4, k_cos_pi_4},
                                                       {k_sin_pi_8, k_cos_pi_8, -k_cos_pi_8, -k_sin_pi_8}});
    static constexpr packed_quad odd = pack_quad({k_one,
                                                  {k_cos_pi_16, k_sin_pi_16, k_cos_3pi_16, k_sin_3pi_16},
                                                  {k_cos_pi_8, k_sin_pi_8, k_sin_pi_8, k_cos_pi_8},
                                                  {k_cos_3pi_16, k_sin_3pi_16, -k_sin_pi_16, k_cos_pi_16}});
    const quad_points p = Odd ? step2_quad(points, load_packed(odd)) : step1_quad(points, load_packed(ordinary));
    dft4_two<false, false>(p.p0, p.p2, a, a + 16);
    dft4_two<true, Odd>(p.p1, p.p3, a + 8, a + 24);
}

// The points (0, 1) of all four quarters of an 8-point block sit in two registers, quarters
// (0 | 1) and (2 | 3); the butterflies pair them up by moving 128-bit lanes.
template <bool Odd>
DSP_AVX inline void kernel8(__m256 p01, __m256 p23, float* a)
{
    // w, w^3 of points 0 and 1 in the pair form: real parts duplicated, imaginary parts (-i, i).
    const float c = Odd ? k_cos_pi_8 : k_cos_pi_4, s = Odd ? k_sin_pi_8 : k_cos_pi_4;
    const float c3 = Odd ? k_sin_pi_8 : -k_cos_pi_4, s3 = Odd ? k_cos_pi_8 : k_cos_pi_4;
    const __m256 w_real = _mm256_setr_ps(1.0f, 1.0f, c, c, 1.0f, 1.0f, c, c);
    const __m256 w_imag = _mm256_setr_ps(-0.0f, 0.0f, -s, s, -0.0f, 0.0f, -s, s);
    const __m256 w3_real = _mm256_setr_ps(1.0f, 1.0f, c3, c3, 1.0f, 1.0f, c3, c3);
    const __m256 w3_imag = _mm256_setr_ps(-0.0f, 0.0f, -s3, s3, -0.0f, 0.0f, -s3, s3);
    const __m256 lane_signs = _mm256_setr_ps(0.0f, 0.0f, 0.0f, 0.0f, -0.0f, -0.0f, -0.0f, -0.0f);
    __m256 first, second;
    if (!Odd) {
        const __m256 x02 = _mm256_add_ps(p01, p23), x13 = _mm256_sub_ps(p01, p23);
        first = _mm256_add_ps(both_low(x02), _mm256_xor_ps(both_high(x02), lane_signs));
        const __m256 ix3 = times_i(both_high(x13));
        const __m256 u = _mm256_add_ps(both_low(x13), _mm256_xor_ps(ix3, lane_signs));
        second = complex_times(u, low_lanes(w_real, w3_real), low_lanes(w_imag, w3_imag));
    } else {
        const __m256 half = _mm256_set1_ps(k_cos_pi_4);
        const __m256 ip23 = times_i(p23);
        const __m256 y = _mm256_add_ps(p01, ip23), z = _mm256_sub_ps(p01, ip23);
        const __m256 y1 = both_high(y), z1 = both_high(z);
        const __m256 e1 = _mm256_mul_ps(_mm256_add_ps(y1, times_i(y1)), half);
        const __m256 e3 = _mm256_mul_ps(_mm256_sub_ps(times_i(z1), z1), half);
        first = complex_times(_mm256_add_ps(both_low(y), _mm256_xor_ps(e1, lane_signs)), w_real, w_imag);
        second = complex_times(_mm256_add_ps(both_low(z), _mm256_xor_ps(e3, lane_signs)), w3_real, w3_imag);
    }
    _mm256_storeu_ps(a, dft2_two<2>(first));
    _mm256_storeu_ps(a + 8, dft2_two<Odd ? 2 : 0>(second));
}

template <bool Odd>
DSP_AVX void kernel16(float* a)
{
    kernel16<Odd>(load_quarters<false>(a, 8), a);
}

template <bool Odd>
DSP_AVX void kernel8(float* a)
{
    kernel8<Odd>(_mm256_loadu_ps(a), _mm256_loadu_ps(a + 8), a);
}

template <int Type>
DSP_AVX inline quad_points split_step(const float* a, int q, const quad_twiddles& tw)
{
    return Type == 1 ? step1_quad(load_quarters<false>(a, q), tw) : step2_quad(load_quarters<false>(a, q), tw);
}

// A quarter of a leaf of 16-point kernels: its split module, four points of each of its own
// quarters per register, and then the kernels on those registers.
template <int Type>
DSP_AVX void leaf_quarter16(float* block, const quad_twiddles* tw)
{
    const quad_points s0 = split_step<Type>(block, 32, tw[0]), s1 = split_step<Type>(block + 8, 32, tw[1]);
    const quad_points s2 = split_step<Type>(block + 16, 32, tw[2]), s3 = split_step<Type>(block + 24, 32, tw[3]);
    kernel16<false>({s0.p0, s1.p0, s2.p0, s3.p0}, block);
    kernel16<true>({s0.p1, s1.p1, s2.p1, s3.p1}, block + 32);
    kernel16<false>({s0.p2, s1.p2, s2.p2, s3.p2}, block + 64);
    kernel16<Type == 2>({s0.p3, s1.p3, s2.p3, s3.p3}, block + 96);
}

template <int Type>
DSP_AVX void leaf_quarter8(float* block, const quad_twiddles* tw)
{
    const quad_points s0 = split_step<Type>(block, 16, tw[0]), s1 = split_step<Type>(block + 8, 16, tw[1]);
    kernel8<false>(s0.p0, s1.p0, block);
    kernel8<true>(s0.p1, s1.p1, block + 16);
    kernel8<false>(s0.p2, s1.p2, block + 32);
    kernel8<Type == 2>(s0.p3, s1.p3, block + 48);
}

// A leaf: its quarters split by the types 1, 2, 1 and its own type. The twiddles of the quarters'
// modules are brought into register form once for all four.
template <int Points>
DSP_AVX void leaf(int type, float* a, const twiddle* ordinary_twiddles, const twiddle* odd_twiddles)
{
    constexpr int q = 4 * 2 * Points; // floats per quarter of the leaf
    constexpr int quads = Points / 4; // twiddle quads per quarter module
    quad_twiddles ordinary[quads], odd[quads];
    for (int k = 0; k < quads; ++k) {
        ordinary[k] = load_quad(ordinary_twiddles + 4 * k);
        odd[k] = load_quad(odd_twiddles + 4 * k);
    }
    const auto quarter = Points == 16 ? leaf_quarter16<1> : leaf_quarter8<1>;
    const auto odd_quarter = Points == 16 ? leaf_quarter16<2> : leaf_quarter8<2>;
    quarter(a, ordinary);
    odd_quarter(a + q, odd);
    quarter(a + 2 * q, ordinary);
    type == 1 ? quarter(a + 3 * q, ordinary) : odd_quarter(a + 3 * q, odd);
}

// out[quarter - j] from out[j] for j = 1 .. half - 1, two twiddles per register; returns the
// first j left to do.
template <int Type>
DSP_AVX int mirror_twiddles(int half, int quarter, twiddle* out)
{
    int j = 1;
    for (; j + 1 < half; j += 2) {
        const __m256 w = _mm256_loadu_ps(&out[j].r);
        const __m256 swapped = swap_pairs(w); // (i, r, i3, r3)
        __m256 m;
        if (Type == 1) // i conj(w), -i conj(w^3)
            m = _mm256_xor_ps(swapped, _mm256_setr_ps(0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f, -0.0f, -0.0f));
        else // e^{i pi/4} conj(v), e^{3i pi/4} conj(v^3)
            m = _mm256_mul_ps(_mm256_set1_ps(k_cos_pi_4),
                              _mm256_add_ps(swapped, _mm256_xor_ps(w, _mm256_setr_ps(0.0f, -0.0f, -0.0f, 0.0f, 0.0f,
                                                                                     -0.0f, -0.0f, 0.0f))));
        _mm256_storeu_ps(&out[quarter - j - 1].r, _mm256_permute2f128_ps(m, m, 0x01));
    }
    return j;
}

// Eight chains side by side, two per register: each lane pair runs the scalar recurrence.
// The register loops are unrolled so that the state stays in registers; kept in memory, every
// step of these latency-bound chains would also wait for a store to be forwarded.
DSP_AVX void run_chains(int count, const twiddle_chain* chains)
{
    for (int first = 0; first < count; first += 8) {
        twiddle_chain group[8] = {};
        twiddle spare[2] = {};
        int longest = 0;
        for (int c = 0; c < 8; ++c) {
            if (first + c < count)
                group[c] = chains[first + c];
            longest = group[c].length > longest ? group[c].length : longest;
            if (group[c].length <= 2)
                group[c].out = spare; // read, never written
        }
        __m256 p[4], w[4], steps[4];
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            const twiddle_chain& lo = group[2 * r];
            const twiddle_chain& hi = group[2 * r + 1];
            p[r] = load_two(&lo.out[0].r, &hi.out[0].r);
            w[r] = load_two(&lo.out[1].r, &hi.out[1].r);
            steps[r] = _mm256_setr_ps(-lo.step, lo.step, -lo.step3, lo.step3, -hi.step, hi.step, -hi.step3,
                                      hi.step3);
        }
        for (int k = 2; k < longest; ++k) {
#pragma GCC unroll 4
            for (int r = 0; r < 4; ++r) {
                const __m256 next = _mm256_add_ps(p[r], _mm256_mul_ps(steps[r], swap_pairs(w[r])));
                if (k < group[2 * r].length)
                    _mm_storeu_ps(&group[2 * r].out[k].r, _mm256_castps256_ps128(next));
                if (k < group[2 * r + 1].length)
                    _mm_storeu_ps(&group[2 * r + 1].out[k].r, _mm256_extractf128_ps(next, 1));
                p[r] = w[r];
                w[r] = next;
            }
        }
    }
}

// The 4 x 4 points whose indices differ only in their two top and two bottom bits, row h being
// the points h * stride .. h * stride + 3, go to row rev(l), column rev(h) (rev swaps two bits).
struct point_rows {
    __m256d r0, r1, r2, r3; // rows 0, 2, 1, 3: the transpose then gives the columns' reversed order
};

template <bool Conj>
DSP_AVX inline __m256d load_row(const float* a, int stride, int h)
{
    const __m256 v = _mm256_loadu_ps(a + 2 * h * stride);
    return _mm256_castps_pd(Conj ? _mm256_xor_ps(v, sign_mask(false, true)) : v);
}

template <bool Conj>
DSP_AVX inline point_rows load_rows(const float* a, int stride)
{
    return {load_row<Conj>(a, stride, 0), load_row<Conj>(a, stride, 2), load_row<Conj>(a, stride, 1),
            load_row<Conj>(a, stride, 3)};
}

DSP_AVX inline void store_transposed(const point_rows& b, float* a, int stride)
{
    const __m256d t0 = _mm256_unpacklo_pd(b.r0, b.r1), t1 = _mm256_unpackhi_pd(b.r0, b.r1);
    const __m256d t2 = _mm256_unpacklo_pd(b.r2, b.r3), t3 = _mm256_unpackhi_pd(b.r2, b.r3);
    _mm256_storeu_pd(reinterpret_cast<double*>(a), _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(reinterpret_cast<double*>(a + 2 * stride), _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(reinterpret_cast<double*>(a + 4 * stride), _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(reinterpret_cast<double*>(a + 6 * stride), _mm256_permute2f128_pd(t1, t3, 0x31));
}

// Middle-bit blocks c and their reversals r, r counted up in reversed bit order alongside c.
template <bool Conj>
DSP_AVX void bit_reverse(int points, float* a)
{
    const int stride = points / 4;
    const int blocks = points / 16;
    for (int c = 0, r = 0; c < blocks; ++c) {
        if (r >= c) {
            float* x = a + 8 * c;
            float* y = a + 8 * r;
            const point_rows bx = load_rows<Conj>(x, stride);
            if (r == c) {
                store_transposed(bx, x, stride);
            } else {
                const point_rows by = load_rows<Conj>(y, stride);
                store_transposed(bx, y, stride);
                store_transposed(by, x, stride);
            }
        }
        int bit = blocks >> 1;
        while (bit > 0 && (r & bit) != 0) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}
} // namespace
} // namespace wide

#define QL_WIDE_OR_FALSE(call)                                                                        \
    do {                                                                                              \
        if (!wide_steps_enabled())                                                                    \
            return false;                                                                             \
        call;                                                                                         \
        return true;                                                                                  \
    } while (false)
#else
#define QL_WIDE_OR_FALSE(call) return false
#endif

bool wide_kernel16(float* a) { QL_WIDE_OR_FALSE(wide::kernel16<false>(a)); }
bool wide_kernel16_odd(float* a) { QL_WIDE_OR_FALSE(wide::kernel16<true>(a)); }
bool wide_kernel8(float* a) { QL_WIDE_OR_FALSE(wide::kernel8<false>(a)); }
bool wide_kernel8_odd(float* a) { QL_WIDE_OR_FALSE(wide::kernel8<true>(a)); }
bool wide_leaf(int n, int type, float* a, const split_radix_twiddle* ordinary, const split_radix_twiddle* odd)
{
    const auto* o = reinterpret_cast<const twiddle*>(ordinary);
    const auto* d = reinterpret_cast<const twiddle*>(odd);
    QL_WIDE_OR_FALSE(n == 512 ? wide::leaf<16>(type, a, o, d) : wide::leaf<8>(type, a, o, d));
}

int wide_mirror_twiddles(int type, int half, int quarter, twiddle* out)
{
#if QL_WIDE_STEPS
    if (wide_steps_enabled())
        return type == 1 ? wide::mirror_twiddles<1>(half, quarter, out) : wide::mirror_twiddles<2>(half, quarter, out);
#else
    (void)type, (void)half, (void)quarter, (void)out;
#endif
    return 1;
}

bool wide_run_chains(int count, const twiddle_chain* chains) { QL_WIDE_OR_FALSE(wide::run_chains(count, chains)); }

bool wide_bit_reverse(int points, float* a, bool conj)
{
    QL_WIDE_OR_FALSE(conj ? wide::bit_reverse<true>(points, a) : wide::bit_reverse<false>(points, a));
}
} // namespace split_radix_detail
