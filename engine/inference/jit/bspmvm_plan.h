#pragma once
// The register and unrolling plan of a block-sparse matrix-vector kernel: how many vectors
// cover a block column, how many accumulator sets give independent addition chains, and how
// many blocks one unrolled step handles. Pure computation.

#include "engine/inference/jit/kernels.h"
#include "engine/inference/jit/options.h"

#include <cstddef>
#include <cstdint>

namespace hnni::jit {

struct bspmvm_plan {
    options session_options{false}; // what the kernel may emit (fixed point: AVX only with AVX2)
    int lanes = 0; // W: elements per vector
    int vector_bytes = 0;
    int vectors_per_column = 0; // l
    bool tail = false; // block height not a multiple of W
    int group = 1; // G: block columns per accumulator rotation
    int unroll = 1; // U: blocks per unrolled step
    int sets = 1; // S: accumulator sets of l vectors each
    int scratch_registers = 0; // broadcast, product (and mask) registers

    bool is_scalar() const { return lanes == 1; }
    // False when the sixteen vector registers cannot hold the plan (very tall blocks).
    bool fits() const { return vectors_per_column > 0 && sets * vectors_per_column + scratch_registers <= 16; }
};

// Bytes to allocate for a block array: the stored blocks plus room for the fixed-point
// kernels, which read whole vectors of up to 16 elements from every column start and so run
// up to 15 elements past the last block.
inline std::size_t bspmvm_values_bytes(std::int64_t block_count, int padded_height, int block_width, int element_size)
{
    const std::int64_t bytes = block_count * padded_height * block_width * element_size;
    return static_cast<std::size_t>((bytes + 64 + 63) / 64 * 64);
}

bspmvm_plan plan_bspmvm(const options& o, weight_kind kind, int padded_height, int block_height, int block_width);

} // namespace hnni::jit
