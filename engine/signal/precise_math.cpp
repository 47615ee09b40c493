/*
 * Computes sine, cosine and exponential over float arrays by range reduction in double precision
 * and a short polynomial. Adding a large constant rounds the reduction count to an integer and
 * leaves it in the low mantissa bits, from which the quadrant or the power of two is read. Both
 * public functions test a flag set at start-up and run a four-lane or a scalar loop; the four-lane
 * loop hands its last one to three elements to the scalar code. Scalar and vector forms must
 * therefore change together, or results would depend on array position and processor.
 */
#include "engine/signal/precise_math.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace precise_math_detail {
namespace {

// Adding 1.5 * 2^52 rounds a double below 2^51 to an integer held in the low mantissa bits.
constexpr double round_shift = 6755399441055744.0;
constexpr double two_over_pi = 0.63661977236758134308;
// pi/2 in three parts, the first two short enough that k times them is exact for |k| < 2^20.
constexpr double half_pi_1 = 1.5707963267341256;
constexpr double half_pi_2 = 6.077100506303966e-11;
constexpr double half_pi_3 = 2.0222662487959506e-21;

// Taylor terms: on |r| <= pi/4 the first omitted ones stay below 1e-11.
inline double sin_poly(double r, double r2)
{
    return r + r * r2 *
                   (-1.0 / 6.0 +
                    r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 + r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0)))));
}

inline double cos_poly(double r2)
{
    return 1.0 + r2 * (-0.5 + r2 * (1.0 / 24.0 +
                                    r2 * (-1.0 / 720.0 +
                                          r2 * (1.0 / 40320.0 + r2 * (-1.0 / 3628800.0 + r2 * (1.0 / 479001600.0))))));
}

// Subtracts the nearest multiple k of pi/2 and picks the polynomial by quadrant. For angle 2.0, k
// is 1 and r about 0.4292, so the sine is cos(r) = 0.9093 and the cosine is -sin(r) = -0.4161.
inline void sincos_one(float angle, float* s, float* c)
{
    const double x = angle;
    const double shifted = x * two_over_pi + round_shift;
    // Takes the shift off again to get k as a double; a build that lets the compiler reassociate
    // floating-point sums could cancel the pair and lose the rounding.
    const double k = shifted - round_shift;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    // The shift constant ends in zero bits, so the low two bits are k mod 4 for negative k too: k
    // = -1 ends in binary 11 and gives quadrant 3.
    const unsigned quadrant = static_cast<unsigned>(bits) & 3u;
    const double r = ((x - k * half_pi_1) - k * half_pi_2) - k * half_pi_3;
    const double r2 = r * r;
    const double sr = sin_poly(r, r2);
    const double cr = cos_poly(r2);
    // x = k pi/2 + r: odd quadrants swap sine and cosine, and the signs follow the quadrant.
    const double sine = (quadrant & 1u) != 0 ? cr : sr;
    const double cosine = (quadrant & 1u) != 0 ? sr : cr;
    *s = static_cast<float>((quadrant & 2u) != 0 ? -sine : sine);
    *c = static_cast<float>(((quadrant + 1u) & 2u) != 0 ? -cosine : cosine);
}

// exp(x) = 2^k e^r with r = x - k ln 2, |r| <= ln(2)/2; the Taylor terms omitted stay below 1e-12.
constexpr double inv_ln2 = 1.4426950408889634;
// ln 2 in two parts, the first short enough that k times it is exact for |k| < 2^20.
constexpr double ln2_1 = 0.6931471803691238;
constexpr double ln2_2 = 1.9082149292705877e-10;
// Beyond these every float result is infinity or 0.
constexpr double exp_low = -150.0;
// Clamping to this range keeps k between -216 and 144, so k + 1023 stays a valid exponent of a
// normal double.
constexpr double exp_high = 100.0;
constexpr std::uint64_t round_shift_bits = 0x4338000000000000u;

inline double exp_poly(double r)
{
    return 1.0 +
           r * (1.0 +
                r * (1.0 / 2.0 +
                     r * (1.0 / 6.0 +
                          r * (1.0 / 24.0 +
                               r * (1.0 / 120.0 +
                                    r * (1.0 / 720.0 +
                                         r * (1.0 / 5040.0 +
                                              r * (1.0 / 40320.0 + r * (1.0 / 362880.0 + r * (1.0 / 3628800.0))))))))));
}

inline float exp_one(float v)
{
    // NaN would pass both clamp comparisons unchanged, so it leaves here before its bits are used
    // as an exponent.
    if (v != v)
        return v;
    const double x = v < exp_low ? exp_low : (v > exp_high ? exp_high : static_cast<double>(v));
    const double shifted = x * inv_ln2 + round_shift;
    const double k = shifted - round_shift;
    std::uint64_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    // One unit in the last place of the shifted value is exactly 1, so the difference of bit
    // patterns is k, and unsigned wrap-around handles negative k. For v = 1, k is 1, scale is 2
    // and r is 0.3069, giving 1.3591 * 2 = 2.7183.
    const std::uint64_t scale_bits = (bits - round_shift_bits + 1023u) << 52;
    double scale;
    std::memcpy(&scale, &scale_bits, sizeof scale);
    const double r = (x - k * ln2_1) - k * ln2_2;
    return static_cast<float>(exp_poly(r) * scale);
}

#if defined(__x86_64__)
// Enables AVX2 for single functions only, so the rest of the file needs no AVX2; functions marked
// with it may run only after the g_avx2 test.
#define PRECISE_MATH_AVX2 __attribute__((target("avx2")))

PRECISE_MATH_AVX2 inline __m256d splat(double v)
{
    return _mm256_set1_pd(v);
}

// Four lanes of sincos_one with the same operations in the same order (no fused multiply-adds),
// so both paths give the same bits.
PRECISE_MATH_AVX2 void sincos_avx2(const float* angles, float* sines, float* cosines, int n)
{
    const __m256i one = _mm256_set1_epi64x(1);
    const __m256i two = _mm256_set1_epi64x(2);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_loadu_ps(angles + i));
        const __m256d shifted = x * splat(two_over_pi) + splat(round_shift);
        const __m256d k = shifted - splat(round_shift);
        const __m256i quadrant = _mm256_castpd_si256(shifted);
        const __m256d r = ((x - k * splat(half_pi_1)) - k * splat(half_pi_2)) - k * splat(half_pi_3);
        const __m256d r2 = r * r;
        const __m256d sr =
            r + r * r2 *
                    (splat(-1.0 / 6.0) +
                     r2 * (splat(1.0 / 120.0) +
                           r2 * (splat(-1.0 / 5040.0) + r2 * (splat(1.0 / 362880.0) + r2 * splat(-1.0 / 39916800.0)))));
        const __m256d cr =
            splat(1.0) +
            r2 * (splat(-0.5) +
                  r2 * (splat(1.0 / 24.0) +
                        r2 * (splat(-1.0 / 720.0) +
                              r2 * (splat(1.0 / 40320.0) +
                                    r2 * (splat(-1.0 / 3628800.0) + r2 * splat(1.0 / 479001600.0))))));
        const __m256d swap = _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(quadrant, one), one));
        const __m256d sine = _mm256_blendv_pd(sr, cr, swap);
        const __m256d cosine = _mm256_blendv_pd(cr, sr, swap);
        // Bit 1 moved up by 62 places lands on the sign bit, so the exclusive or below negates
        // exactly the lanes in quadrants 2 and 3.
        const __m256d sine_sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(quadrant, two), 62));
        const __m256d cosine_sign =
            _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_and_si256(_mm256_add_epi64(quadrant, one), two), 62));
        _mm_storeu_ps(sines + i, _mm256_cvtpd_ps(_mm256_xor_pd(sine, sine_sign)));
        _mm_storeu_ps(cosines + i, _mm256_cvtpd_ps(_mm256_xor_pd(cosine, cosine_sign)));
    }
    for (; i < n; ++i)
        sincos_one(angles[i], sines + i, cosines + i);
}

// Four lanes of exp_one, likewise.
PRECISE_MATH_AVX2 void exp_avx2(const float* values, float* out, int n)
{
    const __m256i exponent_bias = _mm256_set1_epi64x(1023);
    const __m256i shift_bits = _mm256_set1_epi64x(static_cast<long long>(round_shift_bits));
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(values + i));
        // The operand order matters: these instructions return their second operand when either is
        // NaN, so NaN lanes pass through the clamp.
        const __m256d x = _mm256_min_pd(splat(exp_high), _mm256_max_pd(splat(exp_low), v));
        const __m256d shifted = x * splat(inv_ln2) + splat(round_shift);
        const __m256d k = shifted - splat(round_shift);
        const __m256i scale_bits = _mm256_slli_epi64(
            _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(shifted), shift_bits), exponent_bias), 52);
        const __m256d r = (x - k * splat(ln2_1)) - k * splat(ln2_2);
        __m256d p = splat(1.0 / 3628800.0);
        for (const double c : {1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0,
                               1.0 / 6.0, 1.0 / 2.0, 1.0, 1.0})
            p = splat(c) + r * p;
        const __m256d result = p * _mm256_castsi256_pd(scale_bits);
        // Puts the input back in NaN lanes, whose scale bits are meaningless, as exp_one does by
        // returning early.
        const __m256d is_nan = _mm256_cmp_pd(v, v, _CMP_UNORD_Q);
        _mm_storeu_ps(out + i, _mm256_cvtpd_ps(_mm256_blendv_pd(result, v, is_nan)));
    }
    for (; i < n; ++i)
        out[i] = exp_one(values[i]);
}

bool has_avx2()
{
    __builtin_cpu_init(); // may run before the constructors that would do it
    return __builtin_cpu_supports("avx2") != 0;
}

// Reads false until this initialiser has run, so a call from an earlier static constructor takes
// the scalar loop and gets the same bits.
const bool g_avx2 = has_avx2();
#endif

} // namespace
} // namespace precise_math_detail

void dsp_sincos_floats(const float* angles, float* sines, float* cosines, int n)
{
#if defined(__x86_64__)
    if (precise_math_detail::g_avx2) {
        precise_math_detail::sincos_avx2(angles, sines, cosines, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        precise_math_detail::sincos_one(angles[i], sines + i, cosines + i);
}

// Each element or block of four is read before it is written, which is what allows out to be x
// itself.
void dsp_exp_floats(const float* x, float* out, int n)
{
#if defined(__x86_64__)
    if (precise_math_detail::g_avx2) {
        precise_math_detail::exp_avx2(x, out, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        out[i] = precise_math_detail::exp_one(x[i]);
}
