/*
 * Turns stored integer codes into floats four at a time, leaving up to three at the end to
 * value_of_code. Each entry point picks between two builds of one template, with and without AVX.
 * Both do the same arithmetic in the same order, so the choice affects speed but not results.
 */
#include "engine/container/quantized_codes.h"

#include "engine/container/byte_io.h"

#include <cstring>

namespace nofs {

namespace {

using double_lanes = double __attribute__((vector_size(32)));
using float_lanes = float __attribute__((vector_size(16)));
using int_lanes = int32_t __attribute__((vector_size(16)));

// Must be inlined so that the body is compiled with the instruction set of the wrapper calling it.
template <typename Code>
[[gnu::always_inline]] inline void convert_codes(const unsigned char* codes, float* x, size_t n, float low, float high)
{
    // The largest code: 255 for 8 bits, 65535 for 16. With a range of -1 to 1, the 8-bit code 51
    // gives 51 / 255 * 2 - 1 = -0.6.
    constexpr double step = Code(~Code(0));
    // Subtracted as float and widened afterwards, as in value_of_code; subtracting in double could
    // change the last bits.
    const double range = static_cast<double>(high - low);
    const double offset = static_cast<double>(low);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const unsigned char* at = codes + sizeof(Code) * i;
        const int_lanes code = { load_le<Code>(at), load_le<Code>(at + sizeof(Code)), load_le<Code>(at + 2 * sizeof(Code)),
            load_le<Code>(at + 3 * sizeof(Code)) };
        const double_lanes value = __builtin_convertvector(code, double_lanes) / step * range + offset;
        const float_lanes rounded = __builtin_convertvector(value, float_lanes);
        // Copied bytewise because x need not be aligned for a vector.
        std::memcpy(x + i, &rounded, sizeof rounded);
    }
    for (; i < n; ++i)
        x[i] = value_of_code(load_le<Code>(codes + sizeof(Code) * i), step, low, high);
}

template <typename Code>
__attribute__((target("avx"))) void convert_codes_avx(const unsigned char* codes, float* x, size_t n, float low, float high)
{
    convert_codes<Code>(codes, x, n, low, high);
}

template <typename Code>
void convert_codes_sse2(const unsigned char* codes, float* x, size_t n, float low, float high)
{
    convert_codes<Code>(codes, x, n, low, high);
}

bool has_avx()
{
    static const bool available = __builtin_cpu_supports("avx") != 0;
    return available;
}

} // namespace

void codes8_to_values(const unsigned char* codes, float* x, size_t n, float low, float high)
{
    (has_avx() ? convert_codes_avx<uint8_t> : convert_codes_sse2<uint8_t>)(codes, x, n, low, high);
}

void codes16_to_values(const unsigned char* codes, float* x, size_t n, float low, float high)
{
    (has_avx() ? convert_codes_avx<uint16_t> : convert_codes_sse2<uint16_t>)(codes, x, n, low, high);
}

} // namespace nofs
