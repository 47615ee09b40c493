/*
 * Scalar loops that do the work of generated kernels: elementwise float functions, conversions to
 * and from 16-bit fixed point, and dense and block-sparse matrix products. Both products send
 * their weights through add_term, which picks float or fixed-point arithmetic from the weight
 * kind, so they differ just in how they walk the storage. Without accumulate they clear y before
 * reading x, so the two must not overlap.
 */
#include "engine/inference/jit/portable_paths.h"

#include "engine/inference/fixed_point.h"
#include "engine/inference/jit/half.h"

#include <algorithm>
#include <cmath>

namespace hnni::jit::portable {

void sigmoid(float* out, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = 1.0f / (1.0f + std::exp(-in[i]));
}

void tanh(float* out, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::tanh(in[i]);
}

void relu(float* out, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = in[i] > 0.0f ? in[i] : 0.0f;
}

void leaky_relu(float* out, const float* in, int n, float slope)
{
    for (int i = 0; i < n; ++i)
        out[i] = in[i] > 0.0f ? in[i] : in[i] * slope;
}

// Subtracting the maximum keeps the exponents at or below zero, so exp cannot overflow: inputs
// 1000 and 1000 become exp(0) twice, the sum is 2 and both outputs are 0.5. The maximum is found
// before the first write and in[i] is read before out[i] is stored, so out may equal in.
void softmax(float* out, const float* in, int n)
{
    float m = -1e10f;
    for (int i = 0; i < n; ++i)
        m = std::max(m, in[i]);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        out[i] = std::exp(in[i] - m);
        sum += out[i];
    }
    const float r = 1.0f / sum;
    for (int i = 0; i < n; ++i)
        out[i] *= r;
}

float softmax_pruned(float* out, const float* in, int n, float ratio)
{
    softmax(out, in, n);
    float largest = 0.0f;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, out[i]);
    // The threshold is relative to the largest probability, and equal values are kept. With ratio
    // 0.5, outputs 0.6, 0.35 and 0.05 give a threshold of 0.3; the last is zeroed and 0.95 is
    // returned. The survivors are not rescaled, so a caller that needs them to sum to 1 must
    // divide by the result.
    const float threshold = ratio * largest;
    float kept = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (threshold > out[i])
            out[i] = 0.0f;
        else
            kept += out[i];
    }
    return kept;
}

void add_to(float* dst, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] += in[i];
}

void add(float* out, const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = b[i] + a[i];
}

void mul_to(float* dst, const float* in, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] *= in[i];
}

void mul(float* out, const float* a, const float* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = b[i] * a[i];
}

void scale(float* out, const float* in, int n, float a)
{
    for (int i = 0; i < n; ++i)
        out[i] = in[i] * a;
}

void scale_add_to(float* out, const float* in, int n, float a)
{
    for (int i = 0; i < n; ++i) {
        const float product = in[i] * a;
        out[i] = product + out[i];
    }
}

void half_to_float(float* out, const std::uint16_t* in, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = jit::half_to_float(in[i]);
}

void quantize(std::int16_t* out, const float* in, int n, float factor)
{
    // Symmetric like the quantize kernel: the JIT integer kernels cannot take -32768 inputs.
    for (int i = 0; i < n; ++i)
        out[i] = std::max<std::int16_t>(fixed_point::quantize(in[i], factor), -32767);
}

void dequantize(float* out, const std::int16_t* in, const float* scales, int n, bool accumulate)
{
    for (int i = 0; i < n; ++i) {
        const float term = static_cast<float>(in[i]) * scales[i];
        out[i] = accumulate ? term + out[i] : term;
    }
}

namespace {

// The index counts elements, not bytes. Kinds other than f16 are read as f32, so check
// is_float_kind first.
float float_weight(weight_kind kind, const void* values, std::int64_t at)
{
    return kind == weight_kind::f16 ? jit::half_to_float(static_cast<const std::uint16_t*>(values)[at])
                                    : static_cast<const float*>(values)[at];
}

std::int32_t fixed_weight(weight_kind kind, const void* values, std::int64_t at)
{
    return kind == weight_kind::i8 ? static_cast<const std::int8_t*>(values)[at]
                                   : static_cast<const std::int16_t*>(values)[at];
}

bool is_float_kind(weight_kind kind)
{
    return kind == weight_kind::f32 || kind == weight_kind::f16;
}

// y[i] += w × x[j] in float, or the saturated fixed-point term.
void add_term(weight_kind kind, const void* values, std::int64_t at, const void* x, int j, void* y, int i)
{
    if (is_float_kind(kind)) {
        const float product = float_weight(kind, values, at) * static_cast<const float*>(x)[j];
        static_cast<float*>(y)[i] += product;
        return;
    }
    // x holds 16-bit values for both fixed-point kinds, so term needs the weight's width in bytes
    // to scale the product.
    const int size = kind == weight_kind::i8 ? 1 : 2;
    auto* acc = static_cast<std::int16_t*>(y);
    const std::int16_t t
        = fixed_point::term(static_cast<const std::int16_t*>(x)[j], fixed_weight(kind, values, at), size);
    acc[i] = fixed_point::accumulate(acc[i], t);
}

void clear(weight_kind kind, void* y, int rows)
{
    for (int i = 0; i < rows; ++i) {
        if (is_float_kind(kind))
            static_cast<float*>(y)[i] = 0.0f;
        else
            static_cast<std::int16_t*>(y)[i] = 0;
    }
}

} // namespace

void dense_product(
    weight_kind kind, const void* mat, int rows, int cols, int stride, const void* x, void* y, bool accumulate)
{
    if (!accumulate)
        clear(kind, y, rows);
    // With columns outermost, y[i] receives its terms in increasing column order, the order the
    // streaming kernel keeps. Order matters for saturating 16-bit sums: 30000 + 10000 - 10000
    // clamps to 32767 and ends at 22767, while 10000 - 10000 + 30000 gives 30000.
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            add_term(kind, mat, static_cast<std::int64_t>(j) * stride + i, x, j, y, i);
}

void sparse_product(
    weight_kind kind, const sparse_layout& layout, const void* values, const void* x, void* y, bool accumulate)
{
    const int bh = layout.block_height, bw = layout.block_width;
    if (!accumulate)
        clear(kind, y, layout.block_rows * bh);
    for (int r = 0; r < layout.block_rows; ++r)
        for (std::int32_t b = layout.row_blocks[r]; b < layout.row_blocks[r + 1]; ++b)
            for (int c = 0; c < bw; ++c) {
                // Blocks are stored column by column with padding below the block height. For
                // width 4 and padded height 8, column 1 of block 2 starts at element (2 * 4 + 1) *
                // 8 = 72. The inner loop stops at bh, so padding is not read.
                const std::int64_t column = (static_cast<std::int64_t>(b) * bw + c) * layout.padded_height;
                for (int k = 0; k < bh; ++k)
                    add_term(kind, values, column + k, x, layout.column_blocks[b] * bw + c, y, r * bh + k);
            }
}

} // namespace hnni::jit::portable
