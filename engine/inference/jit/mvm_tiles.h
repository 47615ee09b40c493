#pragma once
// Sizes shared by the dense matrix-vector kernels and the matrices that call them.

#include "engine/inference/jit/kernels.h"
#include "engine/inference/jit/options.h"

namespace hnni::jit {

inline int element_size(weight_kind kind)
{
    switch (kind) {
    case weight_kind::f32: return 4;
    case weight_kind::f16:
    case weight_kind::i16: return 2;
    case weight_kind::i8: return 1;
    }
    return 0;
}

inline bool is_float(weight_kind kind)
{
    return kind == weight_kind::f32 || kind == weight_kind::f16;
}

// Rows of one direct kernel: 14 accumulators of W lanes. Fixed-point kernels are 16 lanes wide
// only with AVX2, so their tile follows AVX2 too and never needs more than 14 registers.
inline int mvm_row_tile(const options& o, weight_kind kind)
{
    if (is_float(kind))
        return o.avx ? 112 : 56;
    return o.avx && o.avx2 ? 224 : 112;
}

} // namespace hnni::jit
