#pragma once
// Quantized codes back to floats, several at a time: each value is code / step * (high - low)
// + low worked in double and rounded to float once, the same bits as one code at a time. Uses
// 256-bit vectors where the processor has AVX, chosen at run time. Pure functions, any thread.

#include <cstddef>
#include <cstdint>

namespace nofs {

// One value from its code, the reference the array forms below match bit for bit.
inline float value_of_code(unsigned code, double step, float low, float high)
{
    return static_cast<float>(static_cast<double>(code) / step * static_cast<double>(high - low) + static_cast<double>(low));
}

// n codes stored as little-endian 8- or 16-bit integers into x[0..n).
void codes8_to_values(const unsigned char* codes, float* x, size_t n, float low, float high);
void codes16_to_values(const unsigned char* codes, float* x, size_t n, float low, float high);

} // namespace nofs
