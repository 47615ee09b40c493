/*
 * Declares how the portable backend stores its four matrix kinds and the quantized part that two
 * of them embed. Dense kinds find a weight from its row and column alone, while block-sparse kinds
 * go through a row pointer and a column index to a small column-major block. Objects own copies of
 * their arrays, so source buffers are needed just during construction. Several constructors use
 * members declared earlier to size later ones, which makes the declaration order matter.
 */
#pragma once
// The portable backend's matrices: column-major dense floats, block compressed-row floats, and
// their quantized forms whose products run in 16-bit fixed point. Products only read the matrix.

#include "engine/inference/backend_fallback.h"
#include "engine/inference/fallback_storage.h"

#include <cstdint>

namespace hnni {

// Element (i, j) sits at i + j × rows: with 3 rows, (1, 2) is element 7. get and set do no range
// check.
class backend_fallback::matrix_dense_impl : public matrix_dense {
public:
    matrix_dense_impl(backend_fallback* owner, int rows, int cols, bool zero);

    std::unique_ptr<matrix> clone() const override;
    int rows() const override { return m_rows; }
    int cols() const override { return m_cols; }
    void mul(vector& y, const vector& x) const override;
    void mul_add(vector& y, const vector& x) const override;
    float get(int i, int j) const override { return m_data[i + static_cast<std::int64_t>(j) * m_rows]; }
    void set(int i, int j, float x) override { m_data[i + static_cast<std::int64_t>(j) * m_rows] = x; }
    void zero() override;
    void fill_uniform(float lo, float hi) override;
    void fill_normal(float mean, float stddev) override;

    // Computed in 64 bits, because 50000 × 50000 elements already exceed a 32-bit int.
    std::int64_t element_count() const { return static_cast<std::int64_t>(m_rows) * m_cols; }

    // Declared before the dimensions, so it is initialized first and its size must come from the
    // constructor's parameters, not from m_rows and m_cols.
    fallback::aligned_array<float> m_data;
    int m_rows;
    int m_cols;
};

// The quantized part shared by the dense and block-sparse quantized kinds.
struct quantized_weights {
    // Copies weight_count elements and one scale per row, and takes ownership of the auxiliary
    // matrix, which may be null.
    quantized_weights(quantization q, int element_size, std::int64_t weight_count, const void* weights, int rows,
                      const float* given_scales, std::unique_ptr<matrix> auxiliary);
    quantized_weights(const quantized_weights& other);

    // The factory's scales again (the stored ones carry the 2^-shift of the input scaling).
    std::vector<float> given_scales() const;
    // Quantizes x into its scratch buffer and clears y's first `rows` accumulators.
    const std::int16_t* prepare(vector& y, const vector& x, std::int16_t*& acc) const;
    // y[i] = acc[i] × scale[i] + y[i].
    void finish(vector& y, const std::int16_t* acc) const;
    std::int32_t weight(std::int64_t index) const;

    int m_bits;
    int m_shift;
    // Bytes per weight; the products handle 1 and 2.
    int m_element_size;
    // Has to stay above m_scales, whose constructor takes its length from this field.
    int m_rows;
    std::int64_t m_weight_count;
    fallback::aligned_array<std::uint8_t> m_weights;
    // One factor per row with 2^-shift already folded in; use given_scales() when handing them to
    // a factory.
    fallback::aligned_array<float> m_scales;
    // Optional companion matrix, copied along by clone and clone_to. The products here do not
    // apply it.
    std::unique_ptr<matrix> m_auxiliary;
};

class backend_fallback::matrix_dense_quantized_impl : public matrix {
public:
    matrix_dense_quantized_impl(backend_fallback* owner, int rows, int cols, quantization q, int element_size,
                                const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary);
    matrix_dense_quantized_impl(const matrix_dense_quantized_impl& other);

    std::unique_ptr<matrix> clone() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    int rows() const override { return m_rows; }
    int cols() const override { return m_cols; }
    matrix* auxiliary() const override { return m_quantized.m_auxiliary.get(); }
    void mul(vector& y, const vector& x) const override;
    void mul_add(vector& y, const vector& x) const override;

    int m_rows;
    int m_cols;
    // Must follow m_rows and m_cols, since its weight count is computed from them during
    // construction.
    quantized_weights m_quantized;
};

// Stores only the listed blocks, ordered by block row; positions without a block count as zero.
class backend_fallback::matrix_sparse_impl : public matrix_sparse {
public:
    matrix_sparse_impl(backend_fallback* owner, const int* col_index, const int* row_ptr, const float* values,
                       block_shape shape);

    std::unique_ptr<matrix> clone() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    int rows() const override { return m_shape.block_rows * m_shape.block_height; }
    int cols() const override { return m_shape.block_cols * m_shape.block_width; }
    void mul(vector& y, const vector& x) const override;
    void mul_add(vector& y, const vector& x) const override;
    int stored_count() const override;
    std::unique_ptr<matrix_dense> to_dense() const override;

    std::int64_t block_size() const
    {
        return static_cast<std::int64_t>(m_shape.block_height) * m_shape.block_width;
    }

    block_shape m_shape;
    // Block column of each stored block, in units of blocks: with width 4, an index of 3 starts at
    // scalar column 12.
    fallback::aligned_array<int> m_col_index;
    // Holds block_rows + 1 offsets into the block list. {0, 2, 2, 3} gives block row 0 blocks 0
    // and 1, leaves row 1 empty and gives row 2 block 2.
    fallback::aligned_array<int> m_row_ptr;
    // Blocks lie back to back, each one column-major.
    fallback::aligned_array<float> m_values;
};

// Shares the index layout of the float kind, but the weights are raw bytes inside m_quantized and
// each scalar row has its own scale.
class backend_fallback::matrix_sparse_quantized_impl : public matrix {
public:
    matrix_sparse_quantized_impl(backend_fallback* owner, quantization q, int element_size, const int* col_index,
                                 const int* row_ptr, block_shape shape, const float* scales, const void* weights,
                                 std::unique_ptr<matrix> auxiliary);
    matrix_sparse_quantized_impl(const matrix_sparse_quantized_impl& other);

    std::unique_ptr<matrix> clone() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    int rows() const override { return m_shape.block_rows * m_shape.block_height; }
    int cols() const override { return m_shape.block_cols * m_shape.block_width; }
    matrix* auxiliary() const override { return m_quantized.m_auxiliary.get(); }
    void mul(vector& y, const vector& x) const override;
    void mul_add(vector& y, const vector& x) const override;

    block_shape m_shape;
    fallback::aligned_array<int> m_col_index;
    fallback::aligned_array<int> m_row_ptr;
    quantized_weights m_quantized;
};

} // namespace hnni
