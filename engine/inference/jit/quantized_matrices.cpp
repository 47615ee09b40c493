/*
 * Stores quantized dense and block-sparse matrices in aligned, padded buffers and multiplies them
 * with float vectors through 16-bit integers. Constructors spread packed weights into the padded
 * layout; clone copies that layout as it stands, while clone_to packs it again and goes through
 * the target backend's factory. Both matrix kinds pass their integer step as a callable to the
 * shared product, which does the float conversions around it. Where a kernel cannot be fetched, a
 * portable loop over the same storage takes its place.
 */
#include "engine/inference/jit/quantized_matrices.h"

#include "engine/inference/fixed_point.h"
#include "engine/inference/jit/bspmvm_plan.h"
#include "engine/inference/jit/jit_vector.h"
#include "engine/inference/jit/portable_paths.h"
#include "engine/inference/memory.h"

#include <cstring>
#include <new>

namespace hnni {

namespace jit {

namespace {

// Returns null for zero bytes, so empty matrices hold no buffer. Clearing matters because the
// copies that follow skip the padding, and kernels that work in whole vectors read it; zero
// weights there add nothing.
void* allocate_zeroed(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    void* data = aligned_alloc(64, bytes);
    if (data == nullptr)
        throw std::bad_alloc();
    std::memset(data, 0, bytes);
    return data;
}

int padded_scale_count(int rows)
{
    return (rows + 31) / 32 * 32;
}

} // namespace

base_matrix_quantized_impl::base_matrix_quantized_impl(
    quantization q, int element_size, int rows, const float* scales, std::unique_ptr<matrix> auxiliary)
    : m_quantization(q)
    , m_element_size(element_size)
{
    const int count = padded_scale_count(rows);
    m_scales = static_cast<float*>(allocate_zeroed(static_cast<std::size_t>(count) * 4));
    // Folding 2^-shift into the scales lets dequantize undo the 2^shift applied to x with the same
    // multiplication that applies the row scale. With shift 10, x is quantized with factor 1024
    // and a row scale of 0.5 is stored as 0.5 / 1024.
    const float factor = fixed_point::power_of_two(-q.shift);
    for (int i = 0; i < count; ++i)
        m_scales[i] = i < rows ? scales[i] * factor : 1.0f;
    m_auxiliary = std::move(auxiliary);
}

// rows must be the row count other was built with, because the buffer's length is not stored and
// is recomputed from it. The scales already contain 2^-shift and are copied unchanged.
base_matrix_quantized_impl::base_matrix_quantized_impl(const base_matrix_quantized_impl& other, int rows)
    : m_quantization(other.m_quantization)
    , m_element_size(other.m_element_size)
{
    const std::size_t bytes = static_cast<std::size_t>(padded_scale_count(rows)) * 4;
    m_scales = static_cast<float*>(allocate_zeroed(bytes));
    if (bytes > 0)
        std::memcpy(m_scales, other.m_scales, bytes);
    if (other.m_auxiliary) {
        try {
            m_auxiliary = other.m_auxiliary->clone();
        } catch (...) {
            // The destructor does not run for an object whose constructor throws, so the scales
            // must be freed here if cloning the auxiliary matrix fails.
            aligned_free(m_scales);
            throw;
        }
    }
}

base_matrix_quantized_impl::~base_matrix_quantized_impl()
{
    aligned_free(m_scales);
}

// Multiplies 2^shift back in and drops the padding entries. clone_to needs this because the
// receiving factory expects scales without the shift; passing m_scales directly would apply
// 2^-shift twice on a backend that folds it in as this one does.
std::vector<float> base_matrix_quantized_impl::restored_scales(int rows) const
{
    std::vector<float> scales(static_cast<std::size_t>(rows));
    const float factor = fixed_point::power_of_two(m_quantization.shift);
    for (int i = 0; i < rows; ++i)
        scales[i] = m_scales[i] * factor;
    return scales;
}

void base_matrix_quantized_impl::product(backend_impl& impl, vector& y, const vector& x, bool accumulate,
    const std::function<void(const std::int16_t*, std::int16_t*)>& integer_product) const
{
    const auto& in = as_jit(x);
    auto& out = as_jit(y);
    std::int16_t* x_words = in.scratch();
    std::int16_t* y_words = out.scratch();

    const float factor = fixed_point::power_of_two(m_quantization.shift);
    if (auto quantize = impl.fetch_quantize(in.m_size))
        quantize(x_words, in.m_data, factor);
    else
        portable::quantize(x_words, in.m_data, in.m_size, factor);

    // Other element sizes carry no integer weights. Zeroed words make the step below write zeros
    // to y, or leave its values as they were when accumulating.
    if (m_element_size == 1 || m_element_size == 2)
        integer_product(x_words, y_words);
    else
        std::memset(y_words, 0, static_cast<std::size_t>(out.m_size) * 2);

    // Accumulation happens here, in float. The integer step overwrites y's scratch words, so
    // earlier contents of y neither use up the 16-bit range nor need quantizing.
    if (auto dequantize = impl.fetch_dequantize(out.m_size, accumulate))
        dequantize(out.m_data, y_words, m_scales);
    else
        portable::dequantize(out.m_data, y_words, m_scales, out.m_size, accumulate);
}

} // namespace jit

// Dense.

backend_asmjit::matrix_dense_quantized_impl::matrix_dense_quantized_impl(backend_asmjit* owner, int rows, int cols,
    quantization q, int element_size, const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary)
    : matrix(owner)
    , base_matrix_quantized_impl(q, element_size, rows, scales, std::move(auxiliary))
    , m_rows(rows)
    , m_cols(cols)
    , m_stride(element_size > 0 ? (element_size * rows + 63) / 64 * 64 / element_size : 0)
{
    // m_stride counts elements and is padded so that columns start on 64-byte boundaries: 100 rows
    // of 2 bytes take 200 bytes, rounded up to 256, a stride of 128. An element size of 0 gives
    // stride 0 and no buffer. If the allocation throws, the finished base's destructor still frees
    // the scales.
    m_data = jit::allocate_zeroed(stored_bytes());
    const auto* source = static_cast<const std::uint8_t*>(weights);
    const std::size_t column_bytes = static_cast<std::size_t>(rows) * element_size;
    // The source is packed and the target padded, so their offsets diverge: with 100 rows of 2
    // bytes, column 1 is read at byte 200 and written at byte 256.
    for (int j = 0; j < cols && column_bytes > 0; ++j)
        std::memcpy(static_cast<std::uint8_t*>(m_data) + static_cast<std::size_t>(j) * m_stride * element_size,
            source + j * column_bytes, column_bytes);
}

backend_asmjit::matrix_dense_quantized_impl::matrix_dense_quantized_impl(const matrix_dense_quantized_impl& other)
    : matrix(other.m_backend)
    , base_matrix_quantized_impl(other, other.m_rows)
    , m_rows(other.m_rows)
    , m_cols(other.m_cols)
    , m_stride(other.m_stride)
{
    // The stride is copied too, so both buffers have the same layout and one memcpy moves weights
    // and padding together. An empty matrix has no buffer to copy.
    m_data = jit::allocate_zeroed(stored_bytes());
    if (m_data != nullptr)
        std::memcpy(m_data, other.m_data, stored_bytes());
}

backend_asmjit::matrix_dense_quantized_impl::~matrix_dense_quantized_impl()
{
    aligned_free(m_data);
}

std::size_t backend_asmjit::matrix_dense_quantized_impl::stored_bytes() const
{
    return static_cast<std::size_t>(m_cols) * m_stride * m_element_size;
}

std::unique_ptr<matrix> backend_asmjit::matrix_dense_quantized_impl::clone() const
{
    return std::make_unique<matrix_dense_quantized_impl>(*this);
}

// Removes the column padding, since the factory takes packed weights and the target chooses its
// own layout. The auxiliary matrix is cloned to the same target, and parameter affects that clone
// alone.
std::unique_ptr<matrix> backend_asmjit::matrix_dense_quantized_impl::clone_to(
    hnni::backend* target, bool parameter) const
{
    const std::vector<float> scales = restored_scales(m_rows);
    std::unique_ptr<matrix> auxiliary = m_auxiliary ? m_auxiliary->clone_to(target, parameter) : nullptr;
    const std::size_t column_bytes = static_cast<std::size_t>(m_rows) * m_element_size;
    std::vector<std::uint8_t> weights(column_bytes * m_cols);
    for (int j = 0; j < m_cols && column_bytes > 0; ++j)
        std::memcpy(weights.data() + j * column_bytes,
            static_cast<const std::uint8_t*>(m_data) + static_cast<std::size_t>(j) * m_stride * m_element_size,
            column_bytes);
    return target->new_matrix_dense_quantized(
        m_rows, m_cols, m_quantization, m_element_size, scales.data(), weights.data(), std::move(auxiliary));
}

void backend_asmjit::matrix_dense_quantized_impl::product(vector& y, const vector& x, bool accumulate) const
{
    auto& impl = static_cast<backend_asmjit*>(m_backend)->impl();
    // Both branches pass false for accumulate because out is scratch space holding leftovers from
    // earlier products. The base runs the callable before it returns, so capturing locals by
    // reference is sound.
    base_matrix_quantized_impl::product(impl, y, x, accumulate, [&](const std::int16_t* in, std::int16_t* out) {
        if (auto kernel = impl.fetch_mvm(m_rows, m_cols, false, kind()))
            kernel(m_data, in, out, 0, static_cast<std::uint32_t>(m_stride));
        else
            jit::portable::dense_product(kind(), m_data, m_rows, m_cols, m_stride, in, out, false);
    });
}

// Block-sparse.

backend_asmjit::matrix_sparse_quantized_impl::matrix_sparse_quantized_impl(backend_asmjit* owner, quantization q,
    int element_size, const int* col_index, const int* row_ptr, block_shape shape, const float* scales,
    const void* weights, std::unique_ptr<matrix> auxiliary)
    : base_matrix_sparse_impl(owner, col_index, row_ptr, shape)
    , base_matrix_quantized_impl(q, element_size, shape.block_rows * shape.block_height, scales, std::move(auxiliary))
    , matrix(owner)
{
    m_values = jit::allocate_zeroed(
        jit::bspmvm_values_bytes(shape.block_count, m_padded_height, shape.block_width, std::max(element_size, 1)));
    if (element_size != 1 && element_size != 2)
        return; // no integer values to copy for other widths
    const auto* source = static_cast<const std::uint8_t*>(weights);
    auto* target = static_cast<std::uint8_t*>(m_values);
    const int bh = shape.block_height, bw = shape.block_width;
    // The 64-bit block index keeps the offset products from overflowing int. Packed block columns
    // are block_height elements apart, whereas position gives the start of the same column in the
    // padded layout.
    for (std::int64_t b = 0; b < shape.block_count; ++b)
        for (int l = 0; l < bw; ++l)
            std::memcpy(target + position(b, 0, l) * element_size, source + ((b * bw + l) * bh) * element_size,
                static_cast<std::size_t>(bh) * element_size);
}

// The kernel slot is not copied but starts out empty, so the copy obtains its own kernel and the
// two destructors release separate slots.
backend_asmjit::matrix_sparse_quantized_impl::matrix_sparse_quantized_impl(const matrix_sparse_quantized_impl& other)
    : base_matrix_sparse_impl(other)
    , base_matrix_quantized_impl(other, other.block_rows_count())
    , matrix(other.m_owner)
{
    // These arguments must match the constructor's allocation, or the memcpy below would run past
    // one of the buffers.
    const std::size_t bytes = jit::bspmvm_values_bytes(
        m_shape.block_count, m_padded_height, m_shape.block_width, std::max(m_element_size, 1));
    m_values = jit::allocate_zeroed(bytes);
    std::memcpy(m_values, other.m_values, bytes);
}

backend_asmjit::matrix_sparse_quantized_impl::~matrix_sparse_quantized_impl()
{
    release(m_kernel_mul);
    aligned_free(m_values);
}

std::unique_ptr<matrix> backend_asmjit::matrix_sparse_quantized_impl::clone() const
{
    return std::make_unique<matrix_sparse_quantized_impl>(*this);
}

std::unique_ptr<matrix> backend_asmjit::matrix_sparse_quantized_impl::clone_to(
    hnni::backend* target, bool parameter) const
{
    const std::vector<float> scales = restored_scales(rows());
    std::unique_ptr<matrix> auxiliary = m_auxiliary ? m_auxiliary->clone_to(target, parameter) : nullptr;
    const block_shape& s = m_shape;
    const int size = m_element_size;
    std::vector<std::uint8_t> weights(
        static_cast<std::size_t>(s.block_count) * s.block_height * s.block_width * std::max(size, 1));
    // For other element sizes the weights stay zero, matching the constructor, which copies none
    // in that case; the structure, scales and auxiliary matrix are still passed on.
    if (size == 1 || size == 2) {
        for (std::int64_t b = 0; b < s.block_count; ++b)
            for (int l = 0; l < s.block_width; ++l)
                std::memcpy(weights.data() + ((b * s.block_width + l) * s.block_height) * size,
                    static_cast<const std::uint8_t*>(m_values) + position(b, 0, l) * size,
                    static_cast<std::size_t>(s.block_height) * size);
    }
    return target->new_matrix_sparse_quantized(m_quantization, m_element_size, m_column_blocks, m_row_blocks, s,
        scales.data(), weights.data(), std::move(auxiliary));
}

void backend_asmjit::matrix_sparse_quantized_impl::product(vector& y, const vector& x, bool accumulate) const
{
    auto& impl = m_owner->impl();
    base_matrix_quantized_impl::product(impl, y, x, accumulate, [&](const std::int16_t* in, std::int16_t* out) {
        // The slot belongs to this matrix and is mutable so that a const product can fill it. The
        // dense product instead fetches its kernel from the backend by dimensions.
        if (auto k = kernel(m_kernel_mul, false, kind()))
            k(m_values, in, out, m_column_blocks);
        else
            jit::portable::sparse_product(kind(), layout(), m_values, in, out, false);
    });
}

} // namespace hnni
