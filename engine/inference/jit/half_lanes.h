#pragma once
// Eight floats to eight halves in AVX2 lanes, for the loops that convert weights in bulk. Only
// finite halves: the callers convert any group with an infinity or a NaN one by one.
#if defined(__x86_64__)

#include <cstdint>
#include <immintrin.h>

namespace hnni::jit::lanes {

inline bool has_avx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

// float_to_half of eight little-endian floats at `in` (any alignment) when each becomes a
// finite half (zeros and subnormals included: weights hold exact zeros), as eight packed halves;
// false, leaving `halves` unset, when a lane overflows to infinity or is no number. Call only
// where the processor has AVX2.
__attribute__((target("avx2"))) inline bool eight_finite_halves(const unsigned char* in, __m128i& halves)
{
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF));
    const __m256i huge = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32((143 << 23) - 1));
    if (_mm256_movemask_epi8(huge) != 0)
        return false;
    const __m256i normal = _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32((113 << 23) - 1));
    const __m256i vanishing = _mm256_cmpgt_epi32(_mm256_set1_epi32(102 << 23), magnitude);
    const __m256i sign = _mm256_and_si256(_mm256_srli_epi32(bits, 16), _mm256_set1_epi32(0x8000));
    const __m256i round = _mm256_set1_epi32(0x1000);
    // Rebiased and rounded in one add; a carry may run into the exponent, up to infinity.
    const __m256i rounded = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_sub_epi32(magnitude, _mm256_set1_epi32(112 << 23)), round), 13);
    // A subnormal half: the mantissa with its implicit bit shifted by how far the exponent falls
    // short (lanes of other exponents shift by 32 or more, which gives 0, and are not chosen).
    const __m256i shortfall = _mm256_sub_epi32(_mm256_set1_epi32(113), _mm256_srli_epi32(magnitude, 23));
    const __m256i mantissa = _mm256_or_si256(_mm256_and_si256(magnitude, _mm256_set1_epi32(0x7FFFFF)),
                                             _mm256_set1_epi32(0x800000));
    const __m256i subnormal = _mm256_srli_epi32(_mm256_add_epi32(_mm256_srlv_epi32(mantissa, shortfall), round), 13);
    const __m256i value = _mm256_andnot_si256(vanishing, _mm256_blendv_epi8(subnormal, rounded, normal));
    // Packed within each 128-bit half, then the halves' low quarters brought together.
    const __m256i packed = _mm256_packus_epi32(_mm256_or_si256(sign, value), _mm256_setzero_si256());
    halves = _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
    return true;
}

} // namespace hnni::jit::lanes

#endif
