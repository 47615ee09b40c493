#include "engine/container/delta_coding.h"

#include "engine/container/bit_pack.h"
#include "engine/container/rounding.h"

#include <algorithm>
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

bool delta_decode(byte_cursor& source, float* x, size_t n, float low, float high, int bits)
{
    std::vector<uint16_t> codes(n + 8, 0);
    codes[0] = source.take<uint16_t>();
    int next_width = 0;
    for (size_t j = 0; j < n && source; j += 8) {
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

        uint16_t values[8] = {};
        if (width > 0) {
            const unsigned char* packed = source.take_bytes(static_cast<size_t>(width));
            if (packed == nullptr)
                return false;
            bit_unpack_dispatcher(packed, values, width);
        }
        if (width == bits) {
            std::copy(values, values + 8, codes.begin() + j);
            continue;
        }
        for (size_t i = j; i < j + 8; ++i) {
            const unsigned last = codes[i >= 1 ? i - 1 : 0];
            const unsigned before = codes[i >= 2 ? i - 2 : 0];
            const unsigned v = values[i - j];
            const int error = static_cast<int>((v >> 1) ^ (0u - (v & 1)));
            codes[i] = static_cast<uint16_t>(predict(last, before) + error);
        }
    }
    if (!source)
        return false;

    const float step = step_of(bits);
    const float range = high - low;
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(codes[i]) / step * range + low;
    return true;
}

} // namespace nofs
