/*
 * Multiplies block compressed-row matrices by vectors for the portable backend, in floats or in
 * 16-bit fixed point. Both products walk the block rows, use the row pointer to find each row's
 * blocks and the column index to find the matching slice of x, then add the block's columns one by
 * one. The quantized kind wraps this walk between prepare and finish of its shared weight part.
 * Cloning copies the index arrays as they are, and the block layout stays the same on any target
 * backend.
 */
#include "engine/inference/fallback_kernels.h"
#include "engine/inference/fallback_matrices.h"
#include "engine/inference/fallback_vector.h"
#include "engine/inference/fixed_point.h"

#include <algorithm>

namespace hnni {

namespace {

// Number of scalars in all stored blocks: 3 blocks of 4 × 2 hold 24. The cast on the first factor
// keeps the whole product in 64 bits.
std::int64_t value_count(const block_shape& shape)
{
    return static_cast<std::int64_t>(shape.block_count) * shape.block_height * shape.block_width;
}

} // namespace

// Block-sparse floats

backend_fallback::matrix_sparse_impl::matrix_sparse_impl(backend_fallback* owner, const int* col_index,
                                                         const int* row_ptr, const float* values, block_shape shape)
    : matrix_sparse(owner)
    , m_shape(shape)
    , m_col_index(col_index, shape.block_count)
    , m_row_ptr(row_ptr, static_cast<std::int64_t>(shape.block_rows) + 1)
    , m_values(values, value_count(shape))
{
}

// The constructor copies the arrays it is given, so the clone shares no storage with this matrix.
std::unique_ptr<matrix> backend_fallback::matrix_sparse_impl::clone() const
{
    return std::make_unique<matrix_sparse_impl>(static_cast<backend_fallback*>(m_backend), m_col_index.data(),
                                                m_row_ptr.data(), m_values.data(), m_shape);
}

std::unique_ptr<matrix> backend_fallback::matrix_sparse_impl::clone_to(hnni::backend* target, bool) const
{
    return target->new_matrix_sparse(m_col_index.data(), m_row_ptr.data(), m_values.data(), m_shape);
}

// Clears all rows, not just those with blocks, so an empty block row ends up as 0. y must hold
// rows() entries and must not share storage with x, which is read after the clearing.
void backend_fallback::matrix_sparse_impl::mul(vector& y, const vector& x) const
{
    float* out = as_fallback(y).m_data;
    for (int i = 0; i < rows(); ++i)
        out[i] = 0.0f;
    mul_add(y, x);
}

void backend_fallback::matrix_sparse_impl::mul_add(vector& y, const vector& x) const
{
    float* out = as_fallback(y).m_data;
    const float* in = as_fallback(x).m_data;
    const int height = m_shape.block_height;
    const int width = m_shape.block_width;
    for (int r = 0; r < m_shape.block_rows; ++r) {
        // First scalar row of block row r: with height 4, r = 2 starts at y[8].
        float* out_rows = out + static_cast<std::int64_t>(r) * height;
        // Equal neighbouring offsets mean an empty block row, and the loop then does nothing.
        for (int b = m_row_ptr[r]; b < m_row_ptr[r + 1]; ++b) {
            const float* block = m_values.data() + b * block_size();
            const float* in_cols = in + static_cast<std::int64_t>(m_col_index[b]) * width;
            // Each block column is scaled by one input value and added over the block's height.
            // For a 4 × 2 block with column index 3, the inputs are x[6] and x[7].
            for (int k = 0; k < width; ++k)
                fallback::add_scaled_column(out_rows, block + static_cast<std::int64_t>(k) * height, in_cols[k], height);
        }
    }
}

int backend_fallback::matrix_sparse_impl::stored_count() const
{
    return stored_count_of(m_shape);
}

// Expands the blocks into a dense matrix made by the same backend. If a block row lists the same
// column twice, set keeps the later block, whereas mul_add sums both.
std::unique_ptr<matrix_dense> backend_fallback::matrix_sparse_impl::to_dense() const
{
    // Has to start zeroed, because the loops write just the stored blocks.
    auto dense = m_backend->new_matrix_dense(rows(), cols(), true, true);
    const int height = m_shape.block_height;
    const int width = m_shape.block_width;
    // The source index follows the block layout: with 4 × 2 blocks, row 1 and column 1 of block 3
    // is value 3 × 8 + 1 + 1 × 4 = 29.
    for (int r = 0; r < m_shape.block_rows; ++r)
        for (int b = m_row_ptr[r]; b < m_row_ptr[r + 1]; ++b)
            for (int i = 0; i < height; ++i)
                for (int k = 0; k < width; ++k)
                    dense->set(r * height + i, m_col_index[b] * width + k,
                               m_values[b * block_size() + i + static_cast<std::int64_t>(k) * height]);
    return dense;
}

// Block-sparse quantized

backend_fallback::matrix_sparse_quantized_impl::matrix_sparse_quantized_impl(
    backend_fallback* owner, quantization q, int element_size, const int* col_index, const int* row_ptr,
    block_shape shape, const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary)
    : matrix(owner)
    , m_shape(shape)
    , m_col_index(col_index, shape.block_count)
    , m_row_ptr(row_ptr, static_cast<std::int64_t>(shape.block_rows) + 1)
    , m_quantized(q, element_size, value_count(shape), weights, shape.block_rows * shape.block_height, scales,
                  std::move(auxiliary))
{
}

// Deep copy on the same backend. The row pointer needs its extra closing entry copied too, because
// the last block row reads it as its end.
backend_fallback::matrix_sparse_quantized_impl::matrix_sparse_quantized_impl(const matrix_sparse_quantized_impl& other)
    : matrix(other.m_backend)
    , m_shape(other.m_shape)
    , m_col_index(other.m_col_index.data(), other.m_shape.block_count)
    , m_row_ptr(other.m_row_ptr.data(), static_cast<std::int64_t>(other.m_shape.block_rows) + 1)
    , m_quantized(other.m_quantized)
{
}

std::unique_ptr<matrix> backend_fallback::matrix_sparse_quantized_impl::clone() const
{
    return std::make_unique<matrix_sparse_quantized_impl>(*this);
}

std::unique_ptr<matrix> backend_fallback::matrix_sparse_quantized_impl::clone_to(hnni::backend* target,
                                                                                 bool parameter) const
{
    // The target's factory expects scales without the folded 2^-shift, so they are unfolded first;
    // passing the stored ones would shrink the results.
    const std::vector<float> scales = m_quantized.given_scales();
    // Converted with the same target and flag, so that the companion ends up on the same backend
    // as the new matrix.
    auto auxiliary = m_quantized.m_auxiliary ? m_quantized.m_auxiliary->clone_to(target, parameter) : nullptr;
    return target->new_matrix_sparse_quantized({m_quantized.m_bits, m_quantized.m_shift}, m_quantized.m_element_size,
                                               m_col_index.data(), m_row_ptr.data(), m_shape, scales.data(),
                                               m_quantized.m_weights.data(), std::move(auxiliary));
}

// mul_add accumulates into y, so the rows it adds to are cleared first. The count is clipped to
// y's length, and entries past rows() keep their values.
void backend_fallback::matrix_sparse_quantized_impl::mul(vector& y, const vector& x) const
{
    float* out = as_fallback(y).m_data;
    const int count = std::min(rows(), y.size());
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
    mul_add(y, x);
}

void backend_fallback::matrix_sparse_quantized_impl::mul_add(vector& y, const vector& x) const
{
    std::int16_t* acc = nullptr;
    // Must come before the loops: it fills q from x and zeroes the accumulators they add to.
    const std::int16_t* q = m_quantized.prepare(y, x, acc);
    const int element_size = m_quantized.m_element_size;
    // For any other element size the accumulators remain zero, and finish leaves y unchanged for
    // finite scales.
    if (element_size == 1 || element_size == 2) {
        const int height = m_shape.block_height;
        const int width = m_shape.block_width;
        const std::int64_t block_size = static_cast<std::int64_t>(height) * width;
        for (int r = 0; r < m_shape.block_rows; ++r) {
            std::int16_t* acc_rows = acc + static_cast<std::int64_t>(r) * height;
            for (int b = m_row_ptr[r]; b < m_row_ptr[r + 1]; ++b) {
                // The column index counts blocks, so it is multiplied by the width to reach the
                // block's slice of quantized inputs.
                const std::int16_t* in_cols = q + static_cast<std::int64_t>(m_col_index[b]) * width;
                for (int k = 0; k < width; ++k) {
                    const std::int16_t g = in_cols[k];
                    // Index of the weight at the top of column k in block b. With 4 × 2 blocks, b
                    // = 3 and k = 1 give 24 + 4 = 28. It counts weights, not bytes.
                    const std::int64_t column = b * block_size + static_cast<std::int64_t>(k) * height;
                    for (int i = 0; i < height; ++i)
                        acc_rows[i] = fixed_point::accumulate(
                            acc_rows[i], fixed_point::term(g, m_quantized.weight(column + i), element_size));
                }
            }
        }
    }
    // Runs once after all blocks, since several blocks of a row add to the same accumulators and
    // scaling belongs to the complete sum.
    m_quantized.finish(y, acc);
}

// Factories

std::unique_ptr<matrix_sparse> backend_fallback::new_matrix_sparse(const int* col_index, const int* row_ptr,
                                                                   const float* values, block_shape shape)
{
    // The arrays are copied, so the caller may release them after the call. row_ptr must hold
    // block_rows + 1 entries.
    return std::make_unique<matrix_sparse_impl>(this, col_index, row_ptr, values, shape);
}

std::unique_ptr<matrix> backend_fallback::new_matrix_sparse_quantized(quantization q, int element_size,
                                                                      const int* col_index, const int* row_ptr,
                                                                      block_shape shape, const float* scales,
                                                                      const void* weights,
                                                                      std::unique_ptr<matrix> auxiliary)
{
    // The auxiliary matrix is moved into the new object, which then owns it; the index, scale and
    // weight arrays are copied.
    return std::make_unique<matrix_sparse_quantized_impl>(this, q, element_size, col_index, row_ptr, shape, scales,
                                                          weights, std::move(auxiliary));
}

} // namespace hnni
