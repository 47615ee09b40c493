/*
 * Implements the factories of the run-time code generating backend, which choose a storage type
 * for vectors and matrices from the options in the core. F16C selects half-precision weights, and
 * SSSE3 with its companions selects integer weights for quantized matrices. When the integer path
 * is not available, quantized weights are turned into floats, the auxiliary matrix is added to
 * them, and the result goes through the ordinary dense or sparse factory. The core with its
 * kernels is held by shared pointer, so several backends can use the same one.
 */
#include "engine/inference/jit/backend_asmjit.h"

#include "engine/inference/fixed_point.h"
#include "engine/inference/jit/dense_matrices.h"
#include "engine/inference/jit/jit_vector.h"
#include "engine/inference/jit/quantized_matrices.h"
#include "engine/inference/jit/sparse_matrices.h"

#include <map>
#include <utility>

namespace hnni {

namespace {

// The float weight of a stored integer: w × scale × 2^-(bits - 1) of its element size.
float dequantized(const void* weights, std::int64_t index, int element_size, float scale)
{
    // An 8-bit weight of 64 with scale 0.5 gives 64 × 0.5 / 128 = 0.25.
    const float unit = element_size == 1 ? 0x1p-7f : 0x1p-15f;
    const auto w = fixed_point::weight_at(static_cast<const std::uint8_t*>(weights), index, element_size);
    return static_cast<float>(w) * (scale * unit);
}

// Every non-zero value of an auxiliary matrix with its position.
std::vector<jit::sparse_entry> auxiliary_entries(const matrix& auxiliary)
{
    // This backend's own sparse matrices can list their entries directly. Other sparse types are
    // first expanded to dense and scanned like a dense matrix.
    if (const auto* sparse = dynamic_cast<const jit::base_matrix_sparse_impl*>(&auxiliary))
        return sparse->entries();
    // Owns the expanded matrix while dense points into it, so it has to live until the scan is
    // done.
    std::unique_ptr<matrix_dense> converted;
    const matrix_dense* dense = dynamic_cast<const matrix_dense*>(&auxiliary);
    if (const auto* other_sparse = dynamic_cast<const matrix_sparse*>(&auxiliary)) {
        converted = other_sparse->to_dense();
        dense = converted.get();
    }
    std::vector<jit::sparse_entry> result;
    if (dense != nullptr)
        for (int i = 0; i < dense->rows(); ++i)
            for (int j = 0; j < dense->cols(); ++j)
                if (const float v = dense->get(i, j); v != 0.0f)
                    result.push_back({v, j, i});
    return result;
}

} // namespace

// The options are reduced before the core is built, so the core and the choices below see the same
// record. This constructor creates a core of its own; on_shared_core looks one up instead.
backend_asmjit::backend_asmjit(options o)
    : backend_asmjit(std::make_shared<backend_impl>(o.reduced()))
{
}

backend_asmjit::backend_asmjit(std::shared_ptr<backend_impl> core)
    : m_impl(std::move(core))
{
    m_rng = 1;
}

std::unique_ptr<backend_asmjit> backend_asmjit::on_shared_core(options o)
{
    // The constructor taking a core is private, which std::make_unique could not call.
    return std::unique_ptr<backend_asmjit>(new backend_asmjit(backend_impl::shared(o.reduced())));
}

backend_asmjit::~backend_asmjit() = default;

// Decides for both quantized factories. With SSSE3 alone, 16-bit weights take the integer path and
// 8-bit ones fall back to floats.
bool backend_asmjit::integer_path(quantization q) const
{
    // 16-bit weights need SSSE3; 8-bit ones widen with an SSE4.1 instruction (or AVX2) too.
    const options& o = m_impl->options;
    return o.ssse3 && (q.bits == 16 || o.sse41 || o.avx2);
}

std::unique_ptr<vector> backend_asmjit::new_vector(int size, bool zero, bool)
{
    return std::make_unique<vector_impl>(this, size, zero);
}

std::unique_ptr<matrix_dense> backend_asmjit::new_matrix_dense(int rows, int cols, bool, bool parameter)
{
    // Only parameters are stored as halves; other matrices keep full floats even with F16C.
    if (m_impl->options.f16c && parameter)
        return std::make_unique<matrix_dense_impl_f16>(this, rows, cols);
    return std::make_unique<matrix_dense_impl>(this, rows, cols);
}

std::unique_ptr<matrix_dense> backend_asmjit::new_matrix_dense_from_rows(int rows, int cols, const unsigned char* values)
{
    if (m_impl->options.f16c)
        return std::make_unique<matrix_dense_impl_f16>(this, rows, cols, values);
    return std::make_unique<matrix_dense_impl>(this, rows, cols, values);
}

std::string backend_asmjit::parameter_layout() const
{
    // Columns padded to whole 64-byte lines, of halves or floats.
    return m_impl->options.f16c ? "asmjit dense columns, 64-byte lines, f16" : "asmjit dense columns, 64-byte lines, f32";
}

// Returns null instead of throwing when the memory cannot serve as the matrix: an empty shape, a
// start that is not on a 64-byte boundary, or a size other than exactly what the chosen element
// type needs. Callers must check the result.
std::unique_ptr<matrix_dense> backend_asmjit::new_matrix_dense_over(int rows, int cols, unsigned char* stored,
                                                                    std::size_t size)
{
    if (rows <= 0 || cols <= 0 || reinterpret_cast<std::uintptr_t>(stored) % 64 != 0)
        return nullptr;
    if (m_impl->options.f16c) {
        if (size != matrix_dense_impl_f16::stored_bytes(rows, cols))
            return nullptr;
        return std::make_unique<matrix_dense_impl_f16>(this, rows, cols, reinterpret_cast<std::uint16_t*>(stored));
    }
    if (size != matrix_dense_impl::stored_bytes(rows, cols))
        return nullptr;
    return std::make_unique<matrix_dense_impl>(this, rows, cols, reinterpret_cast<float*>(stored));
}

std::unique_ptr<matrix_sparse> backend_asmjit::new_matrix_sparse(
    const int* col_index, const int* row_ptr, const float* values, block_shape shape)
{
    // Blocks of 1 × 1 keep float values even when F16C is allowed.
    const bool scalar_blocks = shape.block_height == 1 && shape.block_width == 1;
    if (m_impl->options.f16c && !scalar_blocks)
        return std::make_unique<matrix_sparse_impl_f16>(this, col_index, row_ptr, values, shape);
    return std::make_unique<matrix_sparse_impl>(this, col_index, row_ptr, values, shape);
}

std::unique_ptr<matrix> backend_asmjit::new_matrix_dense_quantized(int rows, int cols, quantization q, int element_size,
    const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary)
{
    if (integer_path(q))
        return std::make_unique<matrix_dense_quantized_impl>(
            this, rows, cols, q, element_size, scales, weights, std::move(auxiliary));

    // Float weights; the auxiliary matrix is folded in and released here.
    auto dense = new_matrix_dense(rows, cols, false, true);
    // Weights are stored column after column, with one scale per row. With 4 rows, column 2, row 1
    // is at index 2 × 4 + 1 = 9. The index is computed in 64 bits so that large matrices do not
    // overflow int.
    for (int j = 0; j < cols; ++j)
        for (int i = 0; i < rows; ++i)
            dense->set(i, j, dequantized(weights, static_cast<std::int64_t>(j) * rows + i, element_size, scales[i]));
    if (auxiliary)
        for (const jit::sparse_entry& e : auxiliary_entries(*auxiliary))
            dense->set(e.row, e.col, dense->get(e.row, e.col) + e.value);
    return dense;
}

std::unique_ptr<matrix> backend_asmjit::new_matrix_sparse_quantized(quantization q, int element_size,
    const int* col_index, const int* row_ptr, block_shape shape, const float* scales, const void* weights,
    std::unique_ptr<matrix> auxiliary)
{
    if (integer_path(q))
        return std::make_unique<matrix_sparse_quantized_impl>(
            this, q, element_size, col_index, row_ptr, shape, scales, weights, std::move(auxiliary));

    // Float values, block by block in the given order.
    const int bh = shape.block_height, bw = shape.block_width;
    const std::int64_t block_size = static_cast<std::int64_t>(bh) * bw;
    std::vector<float> values(static_cast<std::size_t>(shape.block_count * block_size));
    // Where a position occurs twice in a row, emplace keeps the first block. An auxiliary value is
    // then added to one block only and not counted twice.
    std::map<std::pair<int, int>, std::int64_t> stored; // (block row, block column) -> first block
    for (int r = 0; r < shape.block_rows; ++r)
        for (int b = row_ptr[r]; b < row_ptr[r + 1]; ++b) {
            stored.emplace(std::make_pair(r, col_index[b]), b);
            for (std::int64_t e = 0; e < block_size; ++e) {
                // Values inside a block run down its columns, so the remainder by the block height
                // gives the row, and with it the scale.
                const int row = r * bh + static_cast<int>(e % bh);
                values[b * block_size + e] = dequantized(weights, b * block_size + e, element_size, scales[row]);
            }
        }

    // The auxiliary values join their blocks; values where no block is stored get new blocks,
    // so that switching quantization off keeps the whole weight.
    std::map<std::pair<int, int>, std::vector<float>> added;
    if (auxiliary) {
        for (const jit::sparse_entry& e : auxiliary_entries(*auxiliary)) {
            const auto position = std::make_pair(e.row / bh, e.col / bw);
            // Uses the same column-wise order as above. With blocks 4 high and 2 wide, row 6,
            // column 3 falls in block (1, 1) at offset 1 × 4 + 2 = 6.
            const std::int64_t offset = (e.col % bw) * bh + e.row % bh;
            if (auto it = stored.find(position); it != stored.end()) {
                values[it->second * block_size + offset] += e.value;
            } else {
                // The first value at a position creates a zero-filled block; later ones find it
                // and add to it.
                auto& block = added.try_emplace(position, std::vector<float>(block_size, 0.0f)).first->second;
                block[offset] += e.value;
            }
        }
    }
    if (added.empty())
        return new_matrix_sparse(col_index, row_ptr, values.data(), shape);

    // The row pointers start with 0 and gain one end per block row, giving block_rows + 1 entries.
    std::vector<int> merged_columns, merged_rows{0};
    std::vector<float> merged_values;
    for (int r = 0; r < shape.block_rows; ++r) {
        for (int b = row_ptr[r]; b < row_ptr[r + 1]; ++b) {
            merged_columns.push_back(col_index[b]);
            merged_values.insert(
                merged_values.end(), values.begin() + b * block_size, values.begin() + (b + 1) * block_size);
        }
        // The map is ordered by block row, then column, so this visits exactly the added blocks of
        // row r. They follow the stored ones: stored columns 0 and 5 with an added 2 give 0, 5, 2.
        for (auto it = added.lower_bound({r, 0}); it != added.end() && it->first.first == r; ++it) {
            merged_columns.push_back(it->first.second);
            merged_values.insert(merged_values.end(), it->second.begin(), it->second.end());
        }
        merged_rows.push_back(static_cast<int>(merged_columns.size()));
    }
    block_shape merged = shape;
    // The copied shape still has the old count, which must match the longer arrays.
    merged.block_count = static_cast<int>(merged_columns.size());
    return new_matrix_sparse(merged_columns.data(), merged_rows.data(), merged_values.data(), merged);
}

} // namespace hnni
