#include "engine/inference/jit/half.h"

#include "engine/inference/byte_reader.h"
#include "engine/inference/jit/half_lanes.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hnni::jit {

namespace {

#if defined(__SSE2__)
// Four conversions as float_to_half does them, as 32-bit lanes; false when a lane would become a
// subnormal half, whose rounding shift differs per lane (the caller converts those one by one).
bool four_to_halves(__m128i bits, __m128i& halves)
{
    const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(0x7FFFFFFF));
    const __m128i sign = _mm_and_si128(_mm_srli_epi32(bits, 16), _mm_set1_epi32(0x8000));
    // Rebiased and rounded in one add; a carry may run into the exponent, up to infinity.
    const __m128i rounded = _mm_srli_epi32(
        _mm_add_epi32(_mm_sub_epi32(magnitude, _mm_set1_epi32(112 << 23)), _mm_set1_epi32(0x1000)), 13);
    const __m128i normal = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32((113 << 23) - 1));
    const __m128i huge = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32((143 << 23) - 1));
    // Weights are mostly normal halves: then nothing else needs to be looked at.
    if (_mm_movemask_epi8(_mm_andnot_si128(huge, normal)) == 0xFFFF) {
        halves = _mm_or_si128(sign, rounded);
        return true;
    }
    const __m128i flushed = _mm_cmplt_epi32(magnitude, _mm_set1_epi32(102 << 23));
    if (_mm_movemask_epi8(_mm_or_si128(normal, flushed)) != 0xFFFF)
        return false;
    const __m128i nan = _mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000));
    __m128i payload = _mm_and_si128(_mm_srli_epi32(magnitude, 13), _mm_set1_epi32(0x3FF));
    payload = _mm_or_si128(payload, _mm_and_si128(_mm_cmpeq_epi32(payload, _mm_setzero_si128()), _mm_set1_epi32(1)));
    const __m128i infinite = _mm_or_si128(_mm_set1_epi32(0x7C00), _mm_and_si128(nan, payload));
    const __m128i finite = _mm_and_si128(normal, rounded);
    halves = _mm_or_si128(sign, _mm_or_si128(_mm_and_si128(huge, infinite), _mm_andnot_si128(huge, finite)));
    return true;
}
#endif

// float_to_half of n floats, four at a time where the host has SSE2.
void floats_to_halves_by_four(const unsigned char* in, std::uint16_t* out, std::int64_t n)
{
    std::int64_t k = 0;
#if defined(__SSE2__) // a little-endian host
    for (; k + 4 <= n; k += 4) {
        __m128i halves;
        if (four_to_halves(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k)), halves)) {
            // Sign-extended first, so that the saturating pack keeps all 16 bits.
            halves = _mm_srai_epi32(_mm_slli_epi32(halves, 16), 16);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(halves, halves));
        } else {
            for (std::int64_t i = k; i < k + 4; ++i)
                out[i] = float_to_half(bytes::read_f32(in + 4 * i));
        }
    }
#endif
    for (; k < n; ++k)
        out[k] = float_to_half(bytes::read_f32(in + 4 * k));
}

#if defined(__x86_64__)
// Eight conversions at a time while every lane becomes a finite half, the case of any weights;
// returns how many floats it converted, stopping before the first group of eight with an
// infinity or a NaN. Compiled for AVX2 and F16C and called only where the processor has them.
__attribute__((target("avx2,f16c"))) std::int64_t finite_runs_to_halves(const unsigned char* in, std::uint16_t* out, std::int64_t n)
{
    std::int64_t k = 0;
    for (__m128i halves; k + 8 <= n && lanes::eight_finite_halves(in + 4 * k, halves); k += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), halves);
    return k;
}
#endif

} // namespace

void floats_to_halves(const unsigned char* in, std::uint16_t* out, std::int64_t n)
{
    std::int64_t k = 0;
#if defined(__x86_64__)
    // Runs of finite halves eight at a time; a group of eight with an infinity or a NaN goes
    // four at a time below, then the runs resume.
    if (lanes::has_avx2_f16c())
        while (k + 8 <= n) {
            k += finite_runs_to_halves(in + 4 * k, out + k, n - k);
            if (k + 8 <= n) {
                floats_to_halves_by_four(in + 4 * k, out + k, 8);
                k += 8;
            }
        }
#endif
    floats_to_halves_by_four(in + 4 * k, out + k, n - k);
}

float half_to_float(std::uint16_t h)
{
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    std::uint32_t exponent = (h >> 10) & 0x1Fu;
    std::uint32_t mantissa = h & 0x3FFu;

    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0)
        return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0)
        return std::bit_cast<float>(sign);
    // Subnormal: shift the leading one up to the implicit position.
    exponent = 113;
    while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
    }
    return std::bit_cast<float>(sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13));
}

} // namespace hnni::jit
