#pragma once
// Plain loops over the JIT backend's storage, taken when a kernel could not be generated
// (executable memory refused, a block shape without a register plan). They compute what the
// portable backend computes. Any thread; they write only their outputs.

#include "engine/inference/jit/kernels.h"

#include <cstdint>

namespace hnni::jit::portable {

void sigmoid(float* out, const float* in, int n);
void tanh(float* out, const float* in, int n);
void relu(float* out, const float* in, int n);
void leaky_relu(float* out, const float* in, int n, float slope);
void softmax(float* out, const float* in, int n);
float softmax_pruned(float* out, const float* in, int n, float ratio);

void add_to(float* dst, const float* in, int n);
void add(float* out, const float* a, const float* b, int n);
void mul_to(float* dst, const float* in, int n);
void mul(float* out, const float* a, const float* b, int n);
void scale(float* out, const float* in, int n, float a);
void scale_add_to(float* out, const float* in, int n, float a);

void half_to_float(float* out, const std::uint16_t* in, int n);
void quantize(std::int16_t* out, const float* in, int n, float factor);
void dequantize(float* out, const std::int16_t* in, const float* scales, int n, bool accumulate);

// Column-major dense product over columns of `stride` elements. Float kinds read and write
// floats; fixed-point kinds read and write 16-bit integers and never accumulate.
void dense_product(
    weight_kind kind, const void* mat, int rows, int cols, int stride, const void* x, void* y, bool accumulate);

// Block-sparse product over the padded block layout (blocks of `padded_height` × width).
struct sparse_layout {
    int block_rows;
    int padded_height;
    int block_height;
    int block_width;
    const std::int32_t* row_blocks;
    const std::int32_t* column_blocks;
};
void sparse_product(
    weight_kind kind, const sparse_layout& layout, const void* values, const void* x, void* y, bool accumulate);

} // namespace hnni::jit::portable
