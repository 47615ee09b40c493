#pragma once
// The opening shared by the direct and streaming dense matrix-vector kernels: the five
// arguments (mat, vsrc, vdst, offset, stride) turned into byte addresses of the first row.

#include "engine/inference/jit/compiler_kernel.h"
#include "engine/inference/jit/mvm_tiles.h"

namespace hnni::jit {

// The kind can be generated under these options (half precision needs F16C, integers SSSE3,
// 8-bit integers SSE4.1 or AVX2).
inline bool mvm_kind_supported(const options& o, weight_kind kind)
{
    switch (kind) {
    case weight_kind::f32: return true;
    case weight_kind::f16: return o.f16c;
    case weight_kind::i16: return o.ssse3;
    case weight_kind::i8: return o.ssse3 && (o.sse41 || (o.avx && o.avx2));
    }
    return false;
}

// Float kernels are 256 bits wide with AVX; fixed-point kernels need AVX2 for that.
inline bool mvm_wide(const options& o, weight_kind kind)
{
    return is_float(kind) ? o.avx : o.avx && o.avx2;
}

struct mvm_frame {
    asmjit::x86::Gp mat; // column 0 at row `offset`
    asmjit::x86::Gp vsrc;
    asmjit::x86::Gp y; // output element `offset`
    asmjit::x86::Gp stride; // bytes from one column to the next
};

mvm_frame open_mvm_function(compiler_kernel& k, weight_kind kind);

} // namespace hnni::jit
