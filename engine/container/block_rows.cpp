#include "engine/container/block_rows.h"

#include "engine/container/bit_pack.h"

#include <array>
#include <immintrin.h>

namespace nofs {

namespace {

// For each width, the byte shuffle that puts the four bytes holding value i, big end first,
// into 32-bit lane i (both halves of the vector see the same sixteen bytes), and the left
// shift that brings the value's first bit to the top of the lane.
struct width_plan {
    alignas(32) std::array<uint8_t, 32> shuffle;
    alignas(32) std::array<int32_t, 8> shift;
};

constexpr std::array<width_plan, 17> make_plans()
{
    std::array<width_plan, 17> plans {};
    for (int width = 1; width <= 16; ++width) {
        for (int i = 0; i < 8; ++i) {
            const int first_byte = i * width / 8;
            for (int q = 0; q < 4; ++q) {
                const int source = first_byte + 3 - q;
                // Bytes past the sixteenth only ever hold bits that the final shift drops.
                plans[width].shuffle[16 * (i / 4) + 4 * (i % 4) + q] = static_cast<uint8_t>(source < 16 ? source : 0x80);
            }
            plans[width].shift[i] = i * width % 8;
        }
    }
    return plans;
}

constexpr std::array<width_plan, 17> plans = make_plans();

__attribute__((target("avx2"))) __m256i unpack_one(const packed_block& block)
{
    if (block.width == 0)
        return _mm256_setzero_si256();
    if (!block.sixteen_readable) {
        uint16_t values[8];
        bit_unpack_dispatcher(block.bytes, values, block.width);
        return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
    }
    const width_plan& plan = plans[static_cast<size_t>(block.width)];
    const __m256i bytes = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.bytes)));
    const __m256i gathered = _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.shuffle.data())));
    const __m256i aligned = _mm256_sllv_epi32(gathered, _mm256_load_si256(reinterpret_cast<const __m256i*>(plan.shift.data())));
    return _mm256_srl_epi32(aligned, _mm_cvtsi32_si128(32 - block.width));
}

} // namespace

__attribute__((target("avx2"))) void unpack_block_rows_avx2(const packed_block* blocks, int32_t* rows, size_t stride)
{
    __m256i r[8];
    for (int a = 0; a < 8; ++a)
        r[a] = unpack_one(blocks[a]);
    // Eight values of eight arrays, turned into eight rows of one value from each array.
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    const __m256i row[8] = {
        _mm256_permute2x128_si256(u0, u4, 0x20),
        _mm256_permute2x128_si256(u1, u5, 0x20),
        _mm256_permute2x128_si256(u2, u6, 0x20),
        _mm256_permute2x128_si256(u3, u7, 0x20),
        _mm256_permute2x128_si256(u0, u4, 0x31),
        _mm256_permute2x128_si256(u1, u5, 0x31),
        _mm256_permute2x128_si256(u2, u6, 0x31),
        _mm256_permute2x128_si256(u3, u7, 0x31),
    };
    for (size_t i = 0; i < 8; ++i)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + i * stride), row[i]);
}

} // namespace nofs
