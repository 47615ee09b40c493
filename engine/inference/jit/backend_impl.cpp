/*
 * Hands out compiled kernels, keeping one cache per kind of kernel and keying it by the sizes and
 * flags built into the code. Each fetch function passes its cache, a key and a compile step to the
 * common fetch, so a kernel is generated on first use. Cores themselves can be shared across the
 * process, one per distinct options record.
 */
#include "engine/inference/jit/backend_impl.h"

#include <mutex>
#include <vector>

namespace hnni::jit {

backend_impl::backend_impl(const jit::options& reduced_options)
    : options(reduced_options)
{
}

// Expects options that are already reduced, since the lookup compares the records as given. The
// lock covers both search and insertion, so two threads asking for equal options get the same
// core.
std::shared_ptr<backend_impl> backend_impl::shared(const jit::options& reduced_options)
{
    // Never destroyed: engines on other threads may still run kernels while statics go away.
    static auto* guard = new std::mutex;
    static auto* cores = new std::vector<std::shared_ptr<backend_impl>>;
    std::lock_guard lock(*guard);
    for (const auto& core : *cores)
        if (core->options == reduced_options)
            return core;
    return cores->emplace_back(std::make_shared<backend_impl>(reduced_options));
}

unary_kernel backend_impl::fetch_sigmoid(int n)
{
    // Sigmoid and tanh share a generator, but the key holds just n, so they need separate caches.
    return fetch(sigmoid_cache, size_key{n}, [&] { return compile_sigmoid_tanh(n, false); });
}

unary_kernel backend_impl::fetch_tanh(int n)
{
    return fetch(tanh_cache, size_key{n}, [&] { return compile_sigmoid_tanh(n, true); });
}

unary_kernel backend_impl::fetch_relu(int n)
{
    return fetch(relu_cache, size_key{n}, [&] { return compile_relu(n); });
}

scalar_kernel backend_impl::fetch_leaky_relu(int n)
{
    return fetch(leaky_relu_cache, size_key{n}, [&] { return compile_leaky_relu(n); });
}

unary_kernel backend_impl::fetch_softmax(int n)
{
    return fetch(softmax_cache, size_key{n}, [&] { return compile_softmax(n); });
}

softmax_pruned_kernel backend_impl::fetch_softmax_pruned(int n)
{
    return fetch(softmax_threshold_cache, size_key{n}, [&] { return compile_softmax_pruned(n); });
}

// The weight kind is not part of mvm_key. It has to select the cache, or an i8 and an f32 kernel
// of equal size would be taken for each other.
kernel_cache<mvm_key, mvm_kernel>& backend_impl::mvm_cache(weight_kind kind)
{
    switch (kind) {
    case weight_kind::f16: return mvm_f16_cache;
    case weight_kind::i16: return mvm_i16_cache;
    case weight_kind::i8: return mvm_i8_cache;
    case weight_kind::f32: break;
    }
    return mvm_f32_cache;
}

mvm_kernel backend_impl::fetch_mvm(int rows, int cols, bool accumulate, weight_kind kind)
{
    // The key order is flag, columns, rows: an accumulating product of 256 rows and 128 columns
    // has the key {1, 128, 256}.
    const mvm_key key{static_cast<std::uint8_t>(accumulate), cols, rows};
    return fetch(mvm_cache(kind), key, [&] { return compile_mvm(rows, cols, accumulate, kind); });
}

half_to_float_kernel backend_impl::fetch_half_to_float(int n)
{
    return fetch(f16_column_cache, size_key{n}, [&] { return compile_half_to_float(n); });
}

quantize_kernel backend_impl::fetch_quantize(int n)
{
    return fetch(quantize_cache, size_key{n}, [&] { return compile_quantize(n); });
}

dequantize_kernel backend_impl::fetch_dequantize(int n, bool accumulate)
{
    // The flag belongs in the key because overwriting and accumulating kernels of the same length
    // share this cache.
    const flagged_size_key key{static_cast<std::uint8_t>(accumulate), n};
    return fetch(dequantize_cache, key, [&] { return compile_dequantize(n, accumulate); });
}

unary_kernel backend_impl::fetch_add_to(int n)
{
    // The in-place sum uses add_cache, while the three-operand form below uses sum_cache; their
    // kernels have different signatures.
    return fetch(add_cache, size_key{n}, [&] { return compile_add_to(n); });
}

binary_kernel backend_impl::fetch_add(int n)
{
    return fetch(sum_cache, size_key{n}, [&] { return compile_add(n); });
}

unary_kernel backend_impl::fetch_mul_to(int n)
{
    return fetch(mul_cache, size_key{n}, [&] { return compile_mul_to(n); });
}

binary_kernel backend_impl::fetch_mul(int n)
{
    return fetch(product_cache, size_key{n}, [&] { return compile_mul(n); });
}

scalar_kernel backend_impl::fetch_scale(int n)
{
    return fetch(scale_cache, size_key{n}, [&] { return compile_scale(n); });
}

scalar_kernel backend_impl::fetch_scale_add_to(int n)
{
    return fetch(scale_add_cache, size_key{n}, [&] { return compile_scale_add_to(n); });
}

} // namespace hnni::jit
