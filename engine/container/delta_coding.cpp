#include "engine/container/delta_coding.h"

#include "engine/container/bit_pack.h"
#include "engine/container/frame_specs.h"
#include "engine/container/rounding.h"

#include <algorithm>
#include <cmath>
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

// The decoder's half of the predictor, kept in floats: codes are whole numbers below 2^16, so
// every step is exact and the result matches predict() bit for bit, with a shorter chain of
// dependent instructions from one value to the next.
class code_predictor {
public:
    // Adds a zigzagged prediction error; codes wrap around modulo 2^16 like the stored ones.
    float next(uint16_t zigzag)
    {
        const int error = static_cast<int>((zigzag >> 1) ^ (0u - (zigzag & 1u)));
        float code = rounded(m_last * weight_last - m_before * weight_before) + static_cast<float>(error);
        if (code < 0.0f || code > 65535.0f)
            code = static_cast<float>(static_cast<uint16_t>(static_cast<int>(code)));
        push(code);
        return code;
    }

    void push(float code)
    {
        m_before = m_last;
        m_last = code;
    }
    // The first code predicts both of the next two.
    void restart(float code) { m_last = m_before = code; }

private:
    // roundf for |value| < 2^22: adding and taking away 1.5 * 2^23 rounds to even, which differs
    // from rounding halves away from zero only at exact halves.
    static float rounded(float value)
    {
        constexpr float shifter = 12582912.0f;
        const float even = (value + shifter) - shifter;
        if (std::fabs(value - even) == 0.5f)
            return value > 0.0f ? value + 0.5f : value - 0.5f;
        return even;
    }

    float m_last = 0.0f;
    float m_before = 0.0f;
};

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
    constexpr size_t max_lanes = 8;
    const float step = step_of(bits);
    for (size_t base = 0; base < count; base += max_lanes) {
        delta_lane* lane = lanes + base;
        const size_t group = std::min(max_lanes, count - base);
        code_predictor predictors[max_lanes];
        uint16_t values[max_lanes][8];
        bool stepping[max_lanes] = {};
        int next_width[max_lanes] = {};
        float range[max_lanes];
        size_t longest = 0;
        for (size_t k = 0; k < group; ++k) {
            predictors[k].restart(static_cast<float>(lane[k].source->take<uint16_t>()));
            range[k] = lane[k].high - lane[k].low;
            longest = std::max(longest, lane[k].n);
        }

        for (size_t j = 0; j < longest; j += 8) {
            for (size_t k = 0; k < group; ++k) {
                stepping[k] = false;
                byte_cursor& source = *lane[k].source;
                if (j >= lane[k].n || !source)
                    continue;
                int width = 0;
                if (one_width_per_byte(bits)) {
                    width = source.take<uint8_t>();
                } else if ((j / 8) % 2 == 0) {
                    const uint8_t pair = source.take<uint8_t>();
                    width = pair >> 4;
                    next_width[k] = pair & 0x0F;
                } else {
                    width = next_width[k];
                }
                if (width > bits)
                    return false;
                std::fill(values[k], values[k] + 8, uint16_t { 0 });
                if (width > 0) {
                    const unsigned char* packed = source.take_bytes(static_cast<size_t>(width));
                    if (packed == nullptr)
                        return false;
                    bit_unpack_dispatcher(packed, values[k], width);
                }
                if (width == bits) {
                    // A block stored raw: its codes are the values themselves.
                    for (size_t i = 0; i < 8 && j + i < lane[k].n; ++i)
                        lane[k].x[j + i] = static_cast<float>(values[k][i]) / step * range[k] + lane[k].low;
                    predictors[k].push(static_cast<float>(values[k][6]));
                    predictors[k].push(static_cast<float>(values[k][7]));
                } else {
                    stepping[k] = true;
                }
            }

            size_t i = 0;
            if (j == 0) {
                // The first code predicts both of the next two.
                for (size_t k = 0; k < group; ++k)
                    if (stepping[k]) {
                        const float code = predictors[k].next(values[k][0]);
                        predictors[k].restart(code);
                        lane[k].x[0] = code / step * range[k] + lane[k].low;
                    }
                i = 1;
            }
            for (; i < 8; ++i)
                for (size_t k = 0; k < group; ++k)
                    if (stepping[k]) {
                        const float code = predictors[k].next(values[k][i]);
                        if (j + i < lane[k].n)
                            lane[k].x[j + i] = code / step * range[k] + lane[k].low;
                    }
        }
        for (size_t k = 0; k < group; ++k)
            if (!*lane[k].source)
                return false;
    }
    return true;
}

} // namespace nofs
