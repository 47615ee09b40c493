#pragma once
// The JIT backend's quantized matrices: 8-bit or 16-bit integer weights with one scale per row
// and an optional auxiliary float matrix that the products do not apply (the caller adds its
// product). A product quantizes x into x's scratch buffer, runs the integer kernel into y's
// scratch buffer and scales the 16-bit results into y, so one x must not serve two quantized
// products at once. Several threads may multiply with one matrix.

#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/jit/sparse_matrices.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace hnni {

namespace jit {

// The quantized part shared by the dense and block-sparse kinds.
class base_matrix_quantized_impl {
public:
    // scales has rows entries; they are stored × 2^-shift and padded with 1.0 to a multiple of 32.
    base_matrix_quantized_impl(
        quantization q, int element_size, int rows, const float* scales, std::unique_ptr<matrix> auxiliary);
    base_matrix_quantized_impl(const base_matrix_quantized_impl& other, int rows); // deep copy, auxiliary cloned
    ~base_matrix_quantized_impl();
    base_matrix_quantized_impl& operator=(const base_matrix_quantized_impl&) = delete;

    // The scales the factory was given.
    std::vector<float> restored_scales(int rows) const;
    weight_kind kind() const { return m_element_size == 1 ? weight_kind::i8 : weight_kind::i16; }

    // Quantize x, run `integer_product`(x scratch, y scratch) and scale into y.
    void product(backend_impl& impl, vector& y, const vector& x, bool accumulate,
        const std::function<void(const std::int16_t*, std::int16_t*)>& integer_product) const;

    quantization m_quantization;
    int m_element_size;
    float* m_scales = nullptr;
    std::unique_ptr<matrix> m_auxiliary;
};

} // namespace jit

class backend_asmjit::matrix_dense_quantized_impl final : public matrix, public jit::base_matrix_quantized_impl {
public:
    // weights: rows × cols integers of element_size bytes, column-major without padding.
    matrix_dense_quantized_impl(backend_asmjit* owner, int rows, int cols, quantization q, int element_size,
        const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary);
    matrix_dense_quantized_impl(const matrix_dense_quantized_impl& other);
    ~matrix_dense_quantized_impl() override;

    std::unique_ptr<matrix> clone() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    int rows() const override { return m_rows; }
    int cols() const override { return m_cols; }
    matrix* auxiliary() const override { return m_auxiliary.get(); }
    void mul(vector& y, const vector& x) const override { product(y, x, false); }
    void mul_add(vector& y, const vector& x) const override { product(y, x, true); }

    void* m_data = nullptr;
    int m_rows;
    int m_cols;
    int m_stride; // rows rounded up to whole 64-byte lines

private:
    void product(vector& y, const vector& x, bool accumulate) const;
    std::size_t stored_bytes() const;
};

class backend_asmjit::matrix_sparse_quantized_impl final : public jit::base_matrix_sparse_impl,
                                                           public jit::base_matrix_quantized_impl,
                                                           public matrix {
public:
    matrix_sparse_quantized_impl(backend_asmjit* owner, quantization q, int element_size, const int* col_index,
        const int* row_ptr, block_shape shape, const float* scales, const void* weights,
        std::unique_ptr<matrix> auxiliary);
    matrix_sparse_quantized_impl(const matrix_sparse_quantized_impl& other);
    ~matrix_sparse_quantized_impl() override;

    std::vector<jit::sparse_entry> entries() const override { return {}; }
    int compiled_kernels() const override { return m_kernel_mul.compiled(); }
    std::unique_ptr<matrix> clone() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    int rows() const override { return block_rows_count(); }
    int cols() const override { return block_cols_count(); }
    void mul(vector& y, const vector& x) const override { product(y, x, false); }
    void mul_add(vector& y, const vector& x) const override { product(y, x, true); }
    matrix* auxiliary() const override { return m_auxiliary.get(); }

    void* m_values = nullptr;

private:
    void product(vector& y, const vector& x, bool accumulate) const;
    mutable jit::kernel_slot m_kernel_mul;
};

} // namespace hnni
