#pragma once
// The JIT backend's dense matrices: column-major storage in which every column fills whole
// 64-byte lines (the padding is zero unless a fill wrote it, and kernels may read it).
// Products run in kernels shared by all matrices of one kind and shape. Products only read
// the matrix, so several threads may multiply with one matrix, each with its own vectors.

#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/jit/kernels.h"

#include <cstdint>

namespace hnni {

namespace jit {

// Float (Element float) or half-precision (Element uint16_t bit patterns) storage.
template <typename Element> class dense_storage_matrix : public matrix_dense {
public:
    // Zero-filled, padding included.
    dense_storage_matrix(backend_asmjit* owner, int rows, int cols);
    // Laid out from rows × cols little-endian floats row by row (see set_rows): every stored
    // element is written once, the padding with zeros, and nothing is zero-filled first.
    dense_storage_matrix(backend_asmjit* owner, int rows, int cols, const unsigned char* row_values);
    // Over elements laid out elsewhere (stored_bytes(rows, cols) of them, 64-byte aligned),
    // which must outlive the matrix; they are only read: the first write copies them.
    dense_storage_matrix(backend_asmjit* owner, int rows, int cols, Element* stored);
    ~dense_storage_matrix() override;

    int rows() const override { return m_rows; }
    int cols() const override { return m_cols; }
    void mul(vector& y, const vector& x) const override { product(y, x, false); }
    void mul_add(vector& y, const vector& x) const override { product(y, x, true); }
    float get(int i, int j) const override;
    void set(int i, int j, float x) override;
    void set_rows(const unsigned char* values) override;
    void zero() override;
    void fill_uniform(float lo, float hi) override;
    void fill_normal(float mean, float stddev) override;
    std::span<const unsigned char> storage() const override;

    static std::size_t stored_bytes(int rows, int cols)
    {
        return static_cast<std::size_t>(stride_for(rows)) * static_cast<std::size_t>(cols) * sizeof(Element);
    }

    // Column length in elements: rows rounded up to whole 64-byte lines.
    static int stride_for(int rows)
    {
        return (static_cast<int>(sizeof(Element)) * rows + 63) / 64 * (64 / static_cast<int>(sizeof(Element)));
    }

    Element* m_data = nullptr;
    int m_rows;
    int m_cols;
    int m_stride;

protected:
    bool m_owns_data = true;
    static constexpr weight_kind kind = sizeof(Element) == 4 ? weight_kind::f32 : weight_kind::f16;
    std::int64_t stored_elements() const { return static_cast<std::int64_t>(m_stride) * m_cols; }
    backend_asmjit& owner() const { return *static_cast<backend_asmjit*>(m_backend); }
    void copy_values_to(dense_storage_matrix& copy) const;

private:
    void allocate();
    // Every stored element from the rows, the padding zeroed.
    void lay_out(const unsigned char* values);
    void own_data();
    void product(vector& y, const vector& x, bool accumulate) const;
};

} // namespace jit

class backend_asmjit::matrix_dense_impl final : public jit::dense_storage_matrix<float> {
public:
    using dense_storage_matrix::dense_storage_matrix;
    std::unique_ptr<matrix> clone() const override;
};

class backend_asmjit::matrix_dense_impl_f16 final : public jit::dense_storage_matrix<std::uint16_t> {
public:
    using dense_storage_matrix::dense_storage_matrix;
    std::unique_ptr<matrix> clone() const override;
    // Widened by a kernel in groups of 8: out needs room for rows rounded up to 8.
    void column(vector& out, int j) const override;
};

} // namespace hnni
