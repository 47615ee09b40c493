#pragma once
// The backend whose vectors and matrices compute in x86-64 code generated at run time for the
// host processor, one kernel per operation and size, shaped by an options record. Factories
// and seed are called from the thread that builds a model; kernels are compiled on first use
// from any thread (see backend_impl) and live as long as the backend's core: its own, or the
// process's shared core. The backend must outlive everything it made.

#include "engine/inference/backend.h"
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/half.h"
#include "engine/inference/jit/options.h"

#include <memory>

namespace hnni {

class backend_asmjit : public backend {
public:
    using options = jit::options;
    using backend_impl = jit::backend_impl;
    class vector_impl;
    class matrix_dense_impl;
    class matrix_dense_impl_f16;
    class matrix_dense_quantized_impl;
    class matrix_sparse_impl;
    class matrix_sparse_impl_f16;
    class matrix_sparse_quantized_impl;

    // Without AVX the record loses F16C, AVX2 and FMA before anything sees it.
    explicit backend_asmjit(options o);
    ~backend_asmjit() override;
    // A backend on the process's shared core for o (see backend_impl::shared): loading a model
    // of shapes met before compiles no kernel and sets up no JIT runtime.
    static std::unique_ptr<backend_asmjit> on_shared_core(options o);

    // The host can run this backend (SSE2); callers use another backend otherwise.
    static bool is_supported() { return jit::is_supported(); }
    static std::uint16_t float_to_half(float x) { return jit::float_to_half(x); }
    static float half_to_float(std::uint16_t h) { return jit::half_to_float(h); }

    // Half precision for parameters when F16C is allowed, floats otherwise.
    std::unique_ptr<matrix_dense> new_matrix_dense(int rows, int cols, bool zero, bool parameter) override;
    std::unique_ptr<matrix_dense> new_matrix_dense_from_rows(int rows, int cols, const unsigned char* values) override;
    // Integer weights when SSSE3 is allowed (8-bit ones need SSE4.1 too), else a float matrix
    // that holds the weights and the auxiliary matrix together.
    std::unique_ptr<matrix> new_matrix_dense_quantized(int rows, int cols, quantization q, int element_size,
        const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary) override;
    std::unique_ptr<matrix_sparse> new_matrix_sparse(
        const int* col_index, const int* row_ptr, const float* values, block_shape shape) override;
    std::unique_ptr<matrix> new_matrix_sparse_quantized(quantization q, int element_size, const int* col_index,
        const int* row_ptr, block_shape shape, const float* scales, const void* weights,
        std::unique_ptr<matrix> auxiliary) override;
    std::unique_ptr<vector> new_vector(int size, bool zero, bool parameter) override;
    std::string parameter_layout() const override;
    std::unique_ptr<matrix_dense> new_matrix_dense_over(int rows, int cols, unsigned char* stored,
                                                        std::size_t size) override;
    const char* name() const override { return "asmjit"; }

    backend_impl& impl() const { return *m_impl; }

private:
    explicit backend_asmjit(std::shared_ptr<backend_impl> core);
    bool integer_path(quantization q) const;
    std::shared_ptr<backend_impl> m_impl;
};

} // namespace hnni
