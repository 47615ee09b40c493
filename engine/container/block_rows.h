#pragma once
// Unpacks one bit-packed block of eight values from each of eight arrays at once and lays the
// values out row by row (value i of every array side by side), as delta decoding steps them.
// AVX2 only: callers check the processor first. Pure function, any thread.

#include <cstddef>
#include <cstdint>

namespace nofs {

// One array's block: its packed bytes (unused at width 0), its width of 0 to 16 bits, and
// whether sixteen bytes from the start of the block may be read.
struct packed_block {
    const unsigned char* bytes;
    int width;
    bool sixteen_readable;
};

// rows[i * stride + a] = value i of blocks[a], for i and a from 0 to 7; width 0 gives zeros.
void unpack_block_rows_avx2(const packed_block* blocks, int32_t* rows, size_t stride);

} // namespace nofs
