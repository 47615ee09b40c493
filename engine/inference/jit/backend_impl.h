#pragma once
// The core of the JIT backend: the reduced options record, the JIT runtime that owns every
// generated kernel, and the kernel generators. Generators run on any thread; the runtime
// accepts code from several threads at once. Kernels live until the core is destroyed.

#include "engine/inference/jit/kernels.h"
#include "engine/inference/jit/options.h"

#include <asmjit/core.h>

namespace hnni::jit {

class backend_impl {
public:
    explicit backend_impl(const jit::options& reduced_options);
    backend_impl(const backend_impl&) = delete;
    backend_impl& operator=(const backend_impl&) = delete;

    jit::options options;
    std::int32_t mvm_column_tile = 64; // widest direct dense kernel; wider matrices are tiled
    asmjit::JitRuntime runtime;

    // Every generator returns null when the code could not be generated or needs a processor
    // feature the options do not allow; callers then take the portable path.

    // Element-wise activations and conversions, fully unrolled for n elements.
    unary_kernel compile_sigmoid_tanh(int n, bool tanh);
    unary_kernel compile_relu(int n);
    scalar_kernel compile_leaky_relu(int n);
    half_to_float_kernel compile_half_to_float(int n);
    quantize_kernel compile_quantize(int n);
    dequantize_kernel compile_dequantize(int n, bool accumulate);

    // Softmax and pruned softmax over n elements.
    unary_kernel compile_softmax(int n);
    softmax_pruned_kernel compile_softmax_pruned(int n);

    // Vector arithmetic over n elements.
    unary_kernel compile_add_to(int n);
    binary_kernel compile_add(int n);
    unary_kernel compile_mul_to(int n);
    binary_kernel compile_mul(int n);
    scalar_kernel compile_scale(int n);
    scalar_kernel compile_scale_add_to(int n);

    // Dense matrix-vector products.
    mvm_kernel compile_mvm_direct(int rows, int cols, bool accumulate, weight_kind kind);

    // Block-sparse matrix-vector product with the block structure of one matrix compiled in.
    bspmvm_kernel compile_bspmvm(int block_rows, int padded_height, int block_height, int block_width,
                                 const std::int32_t* row_blocks, bool accumulate, weight_kind kind);
};

} // namespace hnni::jit
