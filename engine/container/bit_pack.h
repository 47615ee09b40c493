#pragma once
// Eight values of 1 to 16 bits each, packed most significant bit first into as many bytes as
// each value has bits. Pure functions, any thread.

#include <cstddef>
#include <cstdint>

namespace nofs {

// Writes values[0..7] into num_bits bytes. False, writing nothing, when num_bits is not 1 to 16
// or a value does not fit in num_bits bits.
bool bit_pack_dispatcher(uint8_t* bytes, const uint16_t* values, int num_bits);

// Reads num_bits bytes into values[0..7]. False, reading nothing, when num_bits is not 1 to 16.
bool bit_unpack_dispatcher(const uint8_t* bytes, uint16_t* values, int num_bits);

// The same into values[0], values[stride], ... values[7 * stride], for decoders that keep the
// values of several arrays side by side.
bool bit_unpack_spread(const uint8_t* bytes, int32_t* values, size_t stride, int num_bits);

} // namespace nofs
