#include "engine/container/delta_coding.h"

#include "engine/container/bit_pack.h"
#include "engine/container/block_rows.h"
#include "engine/container/frame_specs.h"
#include "engine/container/rounding.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace nofs {

namespace {

constexpr float weight_last = 1.65f;
constexpr float weight_before = 0.65f;

float step_of(int bits)
{
    return bits == 8 ? 255.0f : bits == 10 ? 1023.0f : 65535.0f;
}

int predict(unsigned last, unsigned before)
{
    return static_cast<int>(round_half_away(static_cast<float>(last) * weight_last - static_cast<float>(before) * weight_before));
}

int bit_length(uint32_t value)
{
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

// 16-bit codes carry one width byte per block; narrower codes share one byte between two blocks.
bool one_width_per_byte(int bits)
{
    return bits == 16;
}

} // namespace

int delta_code_bits(uint8_t compression)
{
    return (compression & frame_specs::COMP_QUANT8) ? 8 : (compression & frame_specs::COMP_QUANT10) ? 10 : 16;
}

size_t delta_min_bytes(size_t n, int bits)
{
    const size_t blocks = n / 8 + (n % 8 != 0);
    return 2 + (one_width_per_byte(bits) ? blocks : (blocks + 1) / 2);
}

bool delta_encode(const float* x, size_t n, float low, float high, int bits, std::string& target)
{
    const float step = step_of(bits);
    std::vector<int32_t> codes(n + 8, 0);
    for (size_t i = 0; i < n; ++i) {
        const float code = high == low ? 0.0f : round_half_away((x[i] - low) * step / (high - low));
        if (!(code >= 0.0f && code <= step))
            return false;
        codes[i] = static_cast<int32_t>(code);
    }
    append_le(target, static_cast<uint16_t>(codes[0]));

    std::vector<uint32_t> residuals(n + 8, 0);
    unsigned last = static_cast<unsigned>(codes[0]);
    unsigned before = last;
    for (size_t i = 0; i < n; ++i) {
        const int32_t error = codes[i] - predict(last, before);
        residuals[i] = static_cast<uint32_t>(error * 2) ^ static_cast<uint32_t>(error >> 31);
        before = last;
        last = static_cast<unsigned>(codes[i]);
    }

    const size_t blocks = n / 8 + (n % 8 != 0);
    std::vector<int> widths(blocks + 1, 0);
    for (size_t k = 0; k < blocks; ++k) {
        const uint32_t largest = *std::max_element(residuals.begin() + 8 * k, residuals.begin() + 8 * k + 8);
        widths[k] = std::min(bit_length(largest), bits);
    }

    for (size_t k = 0; k < blocks; ++k) {
        if (one_width_per_byte(bits))
            target.push_back(static_cast<char>(widths[k]));
        else if (k % 2 == 0)
            target.push_back(static_cast<char>(widths[k] << 4 | widths[k + 1]));
        const int width = widths[k];
        if (width == 0)
            continue;
        uint16_t values[8];
        for (int i = 0; i < 8; ++i)
            values[i] = static_cast<uint16_t>(width == bits ? codes[8 * k + i] : residuals[8 * k + i]);
        uint8_t packed[16];
        if (!bit_pack_dispatcher(packed, values, width))
            return false;
        target.append(reinterpret_cast<const char*>(packed), width);
    }
    return true;
}

namespace {

// The decoder steps several arrays side by side, one per vector lane: four to a vector in SSE2,
// eight in AVX2. Each lane does the same operations in the same order either way, so both give
// the same bits.
template <size_t Width>
struct lane_vectors;
template <>
struct lane_vectors<4> {
    using floats = float __attribute__((vector_size(16)));
    using ints = int32_t __attribute__((vector_size(16)));
};
template <>
struct lane_vectors<8> {
    using floats = float __attribute__((vector_size(32)));
    using ints = int32_t __attribute__((vector_size(32)));
};

// Values decoded per pass: the unpacked codes of every lane are held this far ahead.
constexpr size_t pass_values = 64;

// Reads one array's width and packed bytes for the block at j; false when the bytes run out or
// the width is impossible. An array past its end, or already failed, gives a block of width 0:
// zero errors.
bool take_block(delta_lane& lane, size_t j, int bits, int& next_width, packed_block& block)
{
    block = { nullptr, 0, false };
    byte_cursor& source = *lane.source;
    if (j >= lane.n || !source)
        return true;
    int width = 0;
    if (one_width_per_byte(bits)) {
        width = source.take<uint8_t>();
    } else if ((j / 8) % 2 == 0) {
        const uint8_t pair = source.take<uint8_t>();
        width = pair >> 4;
        next_width = pair & 0x0F;
    } else {
        width = next_width;
    }
    if (width > bits)
        return false;
    if (width > 0) {
        block.bytes = source.take_bytes(static_cast<size_t>(width));
        if (block.bytes == nullptr)
            return false;
        block.sixteen_readable = source.remaining() + static_cast<size_t>(width) >= 16;
    }
    block.width = width;
    return true;
}

// Unpacks the blocks of values start .. start + values of every array into stored rows (value i
// of array k at stored[i][k]), and marks in raw the blocks that hold codes rather than errors.
template <size_t Width, size_t Lanes>
bool unpack_pass(delta_lane* lane, size_t count, size_t start, size_t values, int bits, int* next_width, int32_t (*stored)[Lanes],
    int32_t (*raw)[Lanes])
{
    for (size_t j = 0; j < values; j += 8) {
        packed_block blocks[Lanes] = {};
        for (size_t k = 0; k < count; ++k) {
            if (!take_block(lane[k], start + j, bits, next_width[k], blocks[k]))
                return false;
            raw[j / 8][k] = blocks[k].width == bits ? -1 : 0;
        }
        if constexpr (Width == 8) {
            for (size_t k = 0; k < Lanes; k += 8)
                unpack_block_rows_avx2(blocks + k, &stored[j][k], Lanes);
        } else {
            for (size_t k = 0; k < Lanes; ++k) {
                if (blocks[k].width > 0)
                    bit_unpack_spread(blocks[k].bytes, &stored[j][k], Lanes, blocks[k].width);
                else
                    for (size_t i = 0; i < 8; ++i)
                        stored[j + i][k] = 0;
            }
        }
    }
    return true;
}

// Copies each array's decoded values of the pass from their rows into the array.
template <size_t Lanes>
void write_pass(delta_lane* lane, size_t count, size_t start, size_t values, const float (*decoded)[Lanes])
{
    for (size_t k = 0; k < count; ++k) {
        const size_t n = lane[k].n > start ? std::min(values, lane[k].n - start) : 0;
        float* x = lane[k].x + start;
        size_t i = 0;
        for (; i + 8 <= n; i += 8)
#pragma GCC unroll 8
            for (size_t b = 0; b < 8; ++b)
                x[i + b] = decoded[i + b][k];
        for (; i < n; ++i)
            x[i] = decoded[i][k];
    }
}

template <size_t Width, size_t Vectors>
[[gnu::always_inline]] inline bool decode_lane_group(delta_lane* lane, size_t count, int bits)
{
    using floats = typename lane_vectors<Width>::floats;
    using ints = typename lane_vectors<Width>::ints;
    constexpr size_t lanes = Vectors * Width;
    const float step = step_of(bits);
    alignas(32) float first[lanes] = {};
    alignas(32) float low[lanes] = {};
    alignas(32) float range[lanes] = {};
    int next_width[lanes] = {};
    size_t longest = 0;
    for (size_t k = 0; k < count; ++k) {
        first[k] = static_cast<float>(lane[k].source->take<uint16_t>());
        low[k] = lane[k].low;
        range[k] = lane[k].high - lane[k].low;
        longest = std::max(longest, lane[k].n);
    }

    floats last[Vectors];
    floats before[Vectors];
    floats lows[Vectors];
    floats ranges[Vectors];
    for (size_t v = 0; v < Vectors; ++v) {
        std::memcpy(&last[v], first + v * Width, sizeof(floats));
        std::memcpy(&lows[v], low + v * Width, sizeof(floats));
        std::memcpy(&ranges[v], range + v * Width, sizeof(floats));
        before[v] = last[v];
    }

    // roundf for |value| < 2^23: truncating value + copysign(0.5 - 2^-25, value) gives the same
    // whole number for every such float (checked over all of them), and codes stay far below.
    const ints below_half = reinterpret_cast<ints>(floats {} + 0.49999997f);

    alignas(32) int32_t stored[pass_values][lanes];
    alignas(32) int32_t raw[pass_values / 8][lanes];
    alignas(32) float decoded[pass_values][lanes];
    // Lanes without an array decode zeros.
    for (size_t k = count; k < lanes; ++k)
        for (size_t b = 0; b < pass_values / 8; ++b)
            raw[b][k] = 0;
    for (size_t start = 0; start < longest; start += pass_values) {
        const size_t values = std::min(pass_values, (longest - start + 7) / 8 * 8);
        if (!unpack_pass<Width>(lane, count, start, values, bits, next_width, stored, raw))
            return false;

        // Each code is the rounded prediction from the two before it plus the unzigzagged error,
        // modulo 2^16 like the stored codes; a raw block's codes are its values themselves.
        for (size_t i = 0; i < values; ++i) {
#pragma GCC unroll 4
            for (size_t v = 0; v < Vectors; ++v) {
                ints code_stored;
                ints code_raw;
                std::memcpy(&code_stored, &stored[i][v * Width], sizeof(ints));
                std::memcpy(&code_raw, &raw[i / 8][v * Width], sizeof(ints));
                const ints error = (code_stored >> 1) ^ -(code_stored & 1);
                const floats unrounded = last[v] * weight_last - before[v] * weight_before;
                const ints sign = reinterpret_cast<ints>(unrounded) & INT32_MIN;
                const ints predicted = __builtin_convertvector(unrounded + reinterpret_cast<floats>(sign | below_half), ints);
                const ints code = (((predicted + error) & 0xFFFF) & ~code_raw) | (code_stored & code_raw);
                const floats value = __builtin_convertvector(code, floats);
                // The first code predicts both of the next two.
                before[v] = start == 0 && i == 0 ? value : last[v];
                last[v] = value;
                const floats x = value / step * ranges[v] + lows[v];
                std::memcpy(&decoded[i][v * Width], &x, sizeof(floats));
            }
        }

        write_pass(lane, count, start, values, decoded);
    }
    for (size_t k = 0; k < count; ++k)
        if (!*lane[k].source)
            return false;
    return true;
}

// Splits the arrays into groups of at most four vectors of Width lanes.
template <size_t Width>
[[gnu::always_inline]] inline bool decode_lanes(delta_lane* lanes, size_t count, int bits)
{
    constexpr size_t most = 4 * Width;
    for (size_t base = 0; base < count; base += most) {
        const size_t group = std::min(most, count - base);
        const size_t vectors = (group + Width - 1) / Width;
        const bool decoded = vectors == 1 ? decode_lane_group<Width, 1>(lanes + base, group, bits)
            : vectors == 2                ? decode_lane_group<Width, 2>(lanes + base, group, bits)
            : vectors == 3                ? decode_lane_group<Width, 3>(lanes + base, group, bits)
                                          : decode_lane_group<Width, 4>(lanes + base, group, bits);
        if (!decoded)
            return false;
    }
    return true;
}

bool decode_lanes_sse2(delta_lane* lanes, size_t count, int bits)
{
    return decode_lanes<4>(lanes, count, bits);
}

__attribute__((target("avx2"))) bool decode_lanes_avx2(delta_lane* lanes, size_t count, int bits)
{
    return decode_lanes<8>(lanes, count, bits);
}

bool has_avx2()
{
    static const bool available = __builtin_cpu_supports("avx2") != 0;
    return available;
}

} // namespace

bool delta_decode(byte_cursor& source, float* x, size_t n, float low, float high, int bits)
{
    delta_lane lane { &source, x, n, low, high };
    return delta_decode_lanes(&lane, 1, bits);
}

bool delta_decode_lanes(delta_lane* lanes, size_t count, int bits)
{
    // Each value depends on the two before it, a chain of dependent instructions that leaves
    // the processor waiting; stepping several arrays side by side fills that time.
    // A few arrays fill too little of an eight-lane vector to gain from it.
    return has_avx2() && count > 4 ? decode_lanes_avx2(lanes, count, bits) : decode_lanes_sse2(lanes, count, bits);
}

} // namespace nofs
