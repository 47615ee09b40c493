#pragma once
// Delta coding of quantized float arrays: each code is predicted from the two before it, and
// the zigzagged prediction errors are bit-packed in blocks of eight with the fewest bits that
// hold the block's largest error. Lossless on the codes. Pure functions, any thread.

#include "engine/container/byte_io.h"

#include <cstddef>
#include <string>

namespace nofs {

// The code size (8, 10 or 16 bits) that a field's compression flags ask for.
int delta_code_bits(uint8_t compression);

// Quantizes x[0..n) to codes of `bits` bits (8, 10 or 16) over low..high and appends them
// delta coded. False when a value lies outside low..high (or is not a number).
bool delta_encode(const float* x, size_t n, float low, float high, int bits, std::string& target);

// Decodes n values written by delta_encode. False when the bytes run out or a block width is
// above `bits`.
bool delta_decode(byte_cursor& source, float* x, size_t n, float low, float high, int bits);

// One array to decode: its bytes, where its n values go, and its range.
struct delta_lane {
    byte_cursor* source;
    float* x;
    size_t n;
    float low;
    float high;
};

// Decodes several arrays of the same code size at once; false when any of them is damaged.
bool delta_decode_lanes(delta_lane* lanes, size_t count, int bits);

// The fewest bytes that n delta-coded values can take; bounds counts read from a file.
size_t delta_min_bytes(size_t n, int bits);

} // namespace nofs
