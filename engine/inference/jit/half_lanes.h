#pragma once
// Eight floats to eight halves with F16C, for the loops that convert weights in bulk. Only
// finite halves: the callers convert any group with an infinity or a NaN one by one.
#if defined(__x86_64__)

#include "engine/inference/jit/options.h"

#include <cstdint>
#include <immintrin.h>

namespace hnni::jit::lanes {

// AVX2 and F16C, which the bulk loops need together. Asked of the same detection the kernels
// use: clang's __builtin_cpu_supports knows no "f16c".
inline bool has_avx2_f16c()
{
    static const bool both = [] {
        const options host = options(true).reduced();
        return host.avx2 && host.f16c;
    }();
    return both;
}

// float_to_half of eight little-endian floats at `in` (any alignment) when each becomes a
// finite half (zeros and subnormals included: weights hold exact zeros), as eight packed halves;
// false, leaving `halves` unset, when a lane overflows to infinity or is no number. Call only
// where has_avx2_f16c().
__attribute__((target("avx2,f16c"))) inline bool eight_finite_halves(const unsigned char* in, __m128i& halves)
{
    const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    const __m256i magnitude = _mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFFFF));
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32((143 << 23) - 1))) != 0)
        return false;
    // float_to_half rounds a tie away from zero, the instruction to even. Setting the lowest bit,
    // which is always cut off, lifts an exact tie just above it and moves no other value across
    // one: rounded to nearest, every float below the overflow check then gives float_to_half's
    // bits, those that vanish included, whatever MXCSR's modes.
    const __m256i lifted = _mm256_or_si256(bits, _mm256_set1_epi32(1));
    halves = _mm256_cvtps_ph(_mm256_castsi256_ps(lifted), _MM_FROUND_TO_NEAREST_INT);
    return true;
}

} // namespace hnni::jit::lanes

#endif
