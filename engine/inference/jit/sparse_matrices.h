#pragma once
// The JIT backend's block-sparse matrices (block compressed rows). Each matrix compiles its
// own product kernels, with its block structure built in, on the first product of each sort,
// under a spin lock of its own; the kernel slots are published with release/acquire so that
// any thread that sees a kernel sees its code. Products only read the matrix.
//
// Stored values: the blocks in index order, each block_width columns of padded_height
// elements (block_height values, then zeros), allocated with room for the whole-vector reads
// of the kernels.

#include "engine/inference/jit/backend_asmjit.h"
#include "engine/inference/jit/kernels.h"
#include "engine/inference/jit/portable_paths.h"
#include "engine/inference/spinlock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace hnni {

namespace jit {

struct sparse_entry {
    float value;
    std::int32_t col;
    std::int32_t row;
};

// A kernel compiled on first use; `refused` records that it could not be generated, so the
// portable path is taken without trying again.
struct kernel_slot {
    std::atomic<bspmvm_kernel> kernel{nullptr};
    std::atomic<bool> refused{false};

    int compiled() const { return kernel.load(std::memory_order_acquire) != nullptr ? 1 : 0; }
};

class base_matrix_sparse_impl {
public:
    base_matrix_sparse_impl(backend_asmjit* owner, const int* col_index, const int* row_ptr, block_shape shape);
    base_matrix_sparse_impl(const base_matrix_sparse_impl& other);
    virtual ~base_matrix_sparse_impl();
    base_matrix_sparse_impl& operator=(const base_matrix_sparse_impl&) = delete;

    // Every stored value with its position: block rows in order, blocks in index order, then
    // rows and columns within the block; padding is not listed.
    virtual std::vector<sparse_entry> entries() const = 0;

    // How many of the matrix's product kernels are compiled; a copy starts with none and
    // compiles its own.
    virtual int compiled_kernels() const = 0;

    // 1 for 1 × 1 blocks, else the block height rounded up to a multiple of 8.
    static int padded_height_for(int block_height, int block_width);

    int block_rows_count() const { return m_shape.block_height * m_shape.block_rows; }
    int block_cols_count() const { return m_shape.block_width * m_shape.block_cols; }
    std::int64_t stored_elements() const
    {
        return static_cast<std::int64_t>(m_shape.block_count) * m_padded_height * m_shape.block_width;
    }

    backend_asmjit* m_owner;
    block_shape m_shape;
    int m_padded_height;
    std::int32_t* m_column_blocks = nullptr;
    std::int32_t* m_row_blocks = nullptr;
    mutable spinlock_byte m_compile_lock{0};

protected:
    // The slot's kernel, compiled on first use; null when it could not be generated.
    bspmvm_kernel kernel(kernel_slot& slot, bool accumulate, weight_kind kind) const;
    // Gives the slot's code back to the runtime, which may be shared and outlive the matrix.
    void release(kernel_slot& slot) const;
    portable::sparse_layout layout() const;
    // The element of block b at (row k, column l) in the padded layout.
    std::int64_t position(std::int64_t b, int k, int l) const
    {
        return (b * m_shape.block_width + l) * m_padded_height + k;
    }
    // Calls visit(b, row, col, k, l) for every stored value in entries order.
    template <typename Visit> void for_each_stored(Visit visit) const
    {
        const block_shape& s = m_shape;
        for (int r = 0; r < s.block_rows; ++r)
            for (std::int32_t b = m_row_blocks[r]; b < m_row_blocks[r + 1]; ++b)
                for (int k = 0; k < s.block_height; ++k)
                    for (int l = 0; l < s.block_width; ++l)
                        visit(b, r * s.block_height + k, m_column_blocks[b] * s.block_width + l, k, l);
    }
};

// Float (Element float) or half-precision (Element uint16_t) values.
template <typename Element> class sparse_storage_matrix : public base_matrix_sparse_impl, public matrix_sparse {
public:
    // values: block_count × block_height × block_width floats, each block column-major.
    sparse_storage_matrix(
        backend_asmjit* owner, const int* col_index, const int* row_ptr, const float* values, block_shape shape);
    sparse_storage_matrix(const sparse_storage_matrix& other);
    ~sparse_storage_matrix() override;

    std::vector<sparse_entry> entries() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    std::unique_ptr<matrix_dense> to_dense() const override;
    int rows() const override { return block_rows_count(); }
    int cols() const override { return block_cols_count(); }
    int stored_count() const override { return stored_count_of(m_shape); }
    int compiled_kernels() const override { return m_kernel_mul.compiled() + m_kernel_mul_add.compiled(); }
    void mul(vector& y, const vector& x) const override { product(y, x, false); }
    void mul_add(vector& y, const vector& x) const override { product(y, x, true); }

    Element* m_values = nullptr;

private:
    static constexpr weight_kind kind = sizeof(Element) == 4 ? weight_kind::f32 : weight_kind::f16;
    void product(vector& y, const vector& x, bool accumulate) const;
    mutable kernel_slot m_kernel_mul;
    mutable kernel_slot m_kernel_mul_add;
};

} // namespace jit

class backend_asmjit::matrix_sparse_impl final : public jit::sparse_storage_matrix<float> {
public:
    using sparse_storage_matrix::sparse_storage_matrix;
    std::unique_ptr<matrix> clone() const override { return std::make_unique<matrix_sparse_impl>(*this); }
};

class backend_asmjit::matrix_sparse_impl_f16 final : public jit::sparse_storage_matrix<std::uint16_t> {
public:
    using sparse_storage_matrix::sparse_storage_matrix;
    std::unique_ptr<matrix> clone() const override { return std::make_unique<matrix_sparse_impl_f16>(*this); }
};

} // namespace hnni
