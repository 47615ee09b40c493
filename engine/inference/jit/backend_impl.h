#pragma once
// The core of the JIT backend: the reduced options record, the JIT runtime that owns every
// generated kernel, the kernel generators and the caches that keep one kernel per key. A core
// belongs to one backend, or is the process's shared core for its options (see shared()).
//
// Threads: any number of threads may fetch kernels at once. A lookup takes the shared side of
// one bucket lock; a miss takes compile_lock (always before a bucket lock), looks again,
// compiles and inserts, so a key is compiled once. Generated kernels are stateless. The
// runtime accepts code from several threads (block-sparse matrices compile under their own
// locks). Kernels live until the core is destroyed.

#include "engine/inference/jit/kernel_cache.h"
#include "engine/inference/jit/kernels.h"
#include "engine/inference/jit/options.h"
#include "engine/inference/spinlock.h"

#include <asmjit/core.h>

#include <memory>

namespace hnni::jit {

class backend_impl {
public:
    explicit backend_impl(const jit::options& reduced_options);
    // The process's core for these reduced options, made on the first request and kept until
    // the process ends: every model built on it shares one JIT runtime and one kernel per key,
    // so a second model of the same shapes compiles nothing. Any thread.
    static std::shared_ptr<backend_impl> shared(const jit::options& reduced_options);
    backend_impl(const backend_impl&) = delete;
    backend_impl& operator=(const backend_impl&) = delete;

    jit::options options;
    std::int32_t mvm_column_tile = 64; // widest direct dense kernel; wider matrices are tiled
    // Above this many bytes of weights a dense product reads its columns as streams instead of
    // tiles: from memory, long contiguous reads keep the prefetchers busy.
    std::int64_t mvm_streaming_bytes = std::int64_t{2} << 20;
    asmjit::JitRuntime runtime;

    kernel_cache<size_key, unary_kernel> sigmoid_cache;
    kernel_cache<size_key, unary_kernel> tanh_cache;
    kernel_cache<size_key, unary_kernel> relu_cache;
    kernel_cache<size_key, scalar_kernel> leaky_relu_cache;
    kernel_cache<size_key, unary_kernel> softmax_cache;
    kernel_cache<size_key, softmax_pruned_kernel> softmax_threshold_cache;
    kernel_cache<mvm_key, mvm_kernel> mvm_f16_cache;
    kernel_cache<mvm_key, mvm_kernel> mvm_f32_cache;
    kernel_cache<mvm_key, mvm_kernel> mvm_i16_cache;
    kernel_cache<mvm_key, mvm_kernel> mvm_i8_cache;
    kernel_cache<size_key, half_to_float_kernel> f16_column_cache;
    kernel_cache<size_key, quantize_kernel> quantize_cache;
    kernel_cache<flagged_size_key, dequantize_kernel> dequantize_cache;
    kernel_cache<size_key, unary_kernel> add_cache;
    kernel_cache<size_key, binary_kernel> sum_cache;
    kernel_cache<size_key, unary_kernel> mul_cache;
    kernel_cache<size_key, scalar_kernel> scale_cache;
    kernel_cache<size_key, binary_kernel> product_cache;
    kernel_cache<size_key, scalar_kernel> scale_add_cache;

    spinlock_byte compile_lock{0};

    // The kernel for key, compiled by `compile` on the first miss. Null when the kernel could
    // not be generated; that outcome is kept too, and callers then take the portable path.
    template <typename Key, typename Kernel, typename Compile>
    Kernel fetch(kernel_cache<Key, Kernel>& cache, const Key& key, Compile&& compile)
    {
        if (auto found = cache.find(key))
            return *found;
        spinlock_lock(&compile_lock);
        try {
            Kernel kernel;
            if (auto found = cache.find(key)) {
                kernel = *found;
            } else {
                kernel = compile();
                cache.insert(kernel, key);
            }
            spinlock_unlock(&compile_lock);
            return kernel;
        } catch (...) {
            spinlock_unlock(&compile_lock);
            throw;
        }
    }

    // Cached kernels by operation (n elements, or a matrix shape).
    unary_kernel fetch_sigmoid(int n);
    unary_kernel fetch_tanh(int n);
    unary_kernel fetch_relu(int n);
    scalar_kernel fetch_leaky_relu(int n);
    unary_kernel fetch_softmax(int n);
    softmax_pruned_kernel fetch_softmax_pruned(int n);
    mvm_kernel fetch_mvm(int rows, int cols, bool accumulate, weight_kind kind);
    half_to_float_kernel fetch_half_to_float(int n);
    quantize_kernel fetch_quantize(int n);
    dequantize_kernel fetch_dequantize(int n, bool accumulate);
    unary_kernel fetch_add_to(int n);
    binary_kernel fetch_add(int n);
    unary_kernel fetch_mul_to(int n);
    binary_kernel fetch_mul(int n);
    scalar_kernel fetch_scale(int n);
    scalar_kernel fetch_scale_add_to(int n);

    // Generators. Each returns null when the code could not be generated or would need a
    // processor feature the options do not allow.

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

    // Dense matrix-vector product: a direct kernel for one tile, a driver that calls the cached
    // direct kernels of its tiles, or a streaming kernel for matrices larger than the caches.
    // The caller holds compile_lock.
    mvm_kernel compile_mvm(int rows, int cols, bool accumulate, weight_kind kind);
    mvm_kernel compile_mvm_direct(int rows, int cols, bool accumulate, weight_kind kind);
    // Matrices larger than the caches: contiguous column streams, a few columns at a time.
    mvm_kernel compile_mvm_streaming(int rows, int cols, bool accumulate, weight_kind kind);
    kernel_cache<mvm_key, mvm_kernel>& mvm_cache(weight_kind kind);

    // Block-sparse matrix-vector product with the block structure of one matrix compiled in.
    bspmvm_kernel compile_bspmvm(int block_rows, int padded_height, int block_height, int block_width,
        const std::int32_t* row_blocks, bool accumulate, weight_kind kind);
};

} // namespace hnni::jit
