#include "engine/container/delta_coding.h"

#include "engine/container/bit_pack.h"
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

// The decoder steps four arrays at once in each vector; its lanes are independent arrays.
using float_lanes = float __attribute__((vector_size(16)));
using int_lanes = int32_t __attribute__((vector_size(16)));
constexpr size_t lanes_per_vector = 4;
constexpr size_t max_vectors = 4;

// roundf for |value| < 2^23: truncating value + copysign(0.5 - 2^-25, value) gives the same
// whole number for every such float (checked over all of them), and codes stay far below.
int_lanes rounded_lanes(float_lanes value)
{
    const int_lanes sign = reinterpret_cast<int_lanes>(value) & int_lanes { INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN };
    const int_lanes bias = reinterpret_cast<int_lanes>(float_lanes { 0.49999997f, 0.49999997f, 0.49999997f, 0.49999997f });
    return __builtin_convertvector(value + reinterpret_cast<float_lanes>(sign | bias), int_lanes);
}

// One block of eight values for every lane: the unpacked values, value by value, and which
// lanes hold their codes raw instead of prediction errors.
template <size_t Vectors>
struct lane_block {
    alignas(16) int32_t values[8][Vectors * lanes_per_vector];
    alignas(16) int32_t raw[Vectors * lanes_per_vector];
    alignas(16) float decoded[8][Vectors * lanes_per_vector];
};

// Reads one lane's width and packed values; false when the bytes run out or the width is
// impossible. A lane past its end, or already failed, contributes zero errors.
bool unpack_lane(delta_lane& lane, size_t j, int bits, int& next_width, uint16_t (&values)[8], bool& raw)
{
    std::fill(values, values + 8, uint16_t { 0 });
    raw = false;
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
        const unsigned char* packed = source.take_bytes(static_cast<size_t>(width));
        if (packed == nullptr)
            return false;
        bit_unpack_dispatcher(packed, values, width);
    }
    raw = width == bits;
    return true;
}

template <size_t Vectors>
bool decode_lane_group(delta_lane* lane, size_t count, int bits)
{
    constexpr size_t width = Vectors * lanes_per_vector;
    const float step = step_of(bits);
    alignas(16) float first[width] = {};
    alignas(16) float low[width] = {};
    alignas(16) float range[width] = {};
    int next_width[width] = {};
    size_t longest = 0;
    for (size_t k = 0; k < count; ++k) {
        first[k] = static_cast<float>(lane[k].source->take<uint16_t>());
        low[k] = lane[k].low;
        range[k] = lane[k].high - lane[k].low;
        longest = std::max(longest, lane[k].n);
    }

    const float_lanes weight_last_lanes = { weight_last, weight_last, weight_last, weight_last };
    const float_lanes weight_before_lanes = { weight_before, weight_before, weight_before, weight_before };
    const float_lanes step_lanes = { step, step, step, step };
    const int_lanes low_bits = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF };
    const int_lanes one = { 1, 1, 1, 1 };
    float_lanes last[Vectors];
    float_lanes before[Vectors];
    for (size_t v = 0; v < Vectors; ++v) {
        std::memcpy(&last[v], first + v * lanes_per_vector, sizeof(float_lanes));
        before[v] = last[v];
    }

    lane_block<Vectors> block;
    for (size_t j = 0; j < longest; j += 8) {
        for (size_t k = 0; k < width; ++k) {
            uint16_t values[8] = {};
            bool raw = false;
            if (k < count && !unpack_lane(lane[k], j, bits, next_width[k], values, raw))
                return false;
            for (size_t i = 0; i < 8; ++i)
                block.values[i][k] = values[i];
            block.raw[k] = raw ? -1 : 0;
        }

        // Each code is the rounded prediction from the two before it plus the unzigzagged error,
        // modulo 2^16 like the stored codes; a raw block's codes are its values themselves.
        for (size_t i = 0; i < 8; ++i) {
            for (size_t v = 0; v < Vectors; ++v) {
                int_lanes stored;
                int_lanes raw;
                std::memcpy(&stored, &block.values[i][v * lanes_per_vector], sizeof(int_lanes));
                std::memcpy(&raw, &block.raw[v * lanes_per_vector], sizeof(int_lanes));
                const int_lanes error = (stored >> 1) ^ -(stored & one);
                const int_lanes predicted = rounded_lanes(last[v] * weight_last_lanes - before[v] * weight_before_lanes);
                const int_lanes code = (((predicted + error) & low_bits) & ~raw) | (stored & raw);
                const float_lanes value = __builtin_convertvector(code, float_lanes);
                // The first code predicts both of the next two.
                before[v] = j == 0 && i == 0 ? value : last[v];
                last[v] = value;
                float_lanes lows;
                float_lanes ranges;
                std::memcpy(&lows, low + v * lanes_per_vector, sizeof(float_lanes));
                std::memcpy(&ranges, range + v * lanes_per_vector, sizeof(float_lanes));
                const float_lanes decoded = value / step_lanes * ranges + lows;
                std::memcpy(&block.decoded[i][v * lanes_per_vector], &decoded, sizeof(float_lanes));
            }
        }

        for (size_t k = 0; k < count; ++k)
            for (size_t i = 0; i < 8 && j + i < lane[k].n; ++i)
                lane[k].x[j + i] = block.decoded[i][k];
    }
    for (size_t k = 0; k < count; ++k)
        if (!*lane[k].source)
            return false;
    return true;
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
    constexpr size_t most = max_vectors * lanes_per_vector;
    for (size_t base = 0; base < count; base += most) {
        const size_t group = std::min(most, count - base);
        const size_t vectors = (group + lanes_per_vector - 1) / lanes_per_vector;
        const bool decoded = vectors == 1 ? decode_lane_group<1>(lanes + base, group, bits)
            : vectors == 2                ? decode_lane_group<2>(lanes + base, group, bits)
            : vectors == 3                ? decode_lane_group<3>(lanes + base, group, bits)
                                          : decode_lane_group<4>(lanes + base, group, bits);
        if (!decoded)
            return false;
    }
    return true;
}

} // namespace nofs
