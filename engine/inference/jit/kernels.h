#pragma once
// Signatures of the generated kernels. Every kernel is a plain function of the platform C
// calling convention, keeps no state and may run on any number of threads at once.

#include <cstdint>

namespace hnni::jit {

// Element kind of matrix weights given to the matrix-vector kernel compilers.
enum class weight_kind : int { f32 = 0, f16 = 1, i16 = 2, i8 = 3 };

using unary_kernel = void (*)(float* vdst, const float* vsrc);
using binary_kernel = void (*)(float* vdst, const float* vsrc1, const float* vsrc2);
using scalar_kernel = void (*)(float* vdst, const float* vsrc, float param);
using half_to_float_kernel = void (*)(float* vdst, const void* vsrc);
using quantize_kernel = void (*)(void* vdst, const float* vsrc, float scale);
using dequantize_kernel = void (*)(float* vdst, const std::int16_t* vsrc, const float* vscale);
using softmax_pruned_kernel = float (*)(float* vdst, const float* vsrc, float clip);
using mvm_kernel = void (*)(const void* mat, const void* vsrc, void* vdst, std::uint32_t offset, std::uint32_t stride);
using bspmvm_kernel = void (*)(const void* values, const void* x, void* y, const std::int32_t* column_blocks);

} // namespace hnni::jit
