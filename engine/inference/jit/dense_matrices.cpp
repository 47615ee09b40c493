/*
 * Stores dense weights column by column, as floats or half-precision bit patterns, and multiplies
 * them with vectors. Row-major input goes through lay_out, which picks an AVX2 transposer for
 * halves when the processor has it and a tiled path otherwise; both ways leave the padding zero.
 * Elements are either owned or borrowed: set, set_rows, zero and the fills call own_data first,
 * which swaps borrowed elements for a private copy. Products and half-precision column reads ask
 * the backend for a generated kernel and run portable code when it gives none.
 */
#include "engine/inference/jit/dense_matrices.h"

#include "engine/inference/byte_reader.h"
#include "engine/inference/jit/half.h"
#include "engine/inference/jit/half_lanes.h"
#include "engine/inference/jit/jit_vector.h"
#include "engine/inference/jit/portable_paths.h"
#include "engine/inference/memory.h"
#include "engine/inference/random_engine.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hnni {

namespace jit {

namespace {

template <typename Element> Element narrow(float v)
{
    if constexpr (sizeof(Element) == 4)
        return v;
    else
        return float_to_half(v);
}

#if defined(__SSE2__)
// Eight rows of eight halves written transposed: row r becomes eight halves of column r,
// column c at columns + c * stride.
inline void store_columns_8x8(const __m128i (&r)[8], std::uint16_t* columns, std::int64_t stride)
{
    // Each round of unpacking doubles the run of rows held together. After this one a[0] holds
    // columns 0-3 of rows 0 and 1, alternating, and a[1] their columns 4-7.
    __m128i a[8];
    for (int k = 0; k < 4; ++k) {
        a[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        a[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    // For k below 4, b[k] holds columns 2k and 2k + 1 of rows 0-3 and b[k + 4] the same columns of
    // rows 4-7, so joining their low halves gives column 2k and their high halves column 2k + 1.
    const __m128i b[8] = {_mm_unpacklo_epi32(a[0], a[2]), _mm_unpackhi_epi32(a[0], a[2]), _mm_unpacklo_epi32(a[1], a[3]),
                          _mm_unpackhi_epi32(a[1], a[3]), _mm_unpacklo_epi32(a[4], a[6]), _mm_unpackhi_epi32(a[4], a[6]),
                          _mm_unpacklo_epi32(a[5], a[7]), _mm_unpackhi_epi32(a[5], a[7])};
    const auto column = [&](int c) { return reinterpret_cast<__m128i*>(columns + c * stride); };
    for (int k = 0; k < 4; ++k) {
        _mm_storeu_si128(column(2 * k), _mm_unpacklo_epi64(b[k], b[k + 4]));
        _mm_storeu_si128(column(2 * k + 1), _mm_unpackhi_epi64(b[k], b[k + 4]));
    }
}

// An 8 x 8 block of halves (row r at rows + r * row_stride) written transposed.
void store_transposed_8x8(const std::uint16_t* rows, int row_stride, std::uint16_t* columns, int stride)
{
    __m128i r[8];
    for (int k = 0; k < 8; ++k)
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + k * row_stride));
    store_columns_8x8(r, columns, stride);
}
#endif

#if defined(__x86_64__)
// Eight rows of sixteen halves written transposed: row r becomes eight halves of columns 0-15,
// column c at columns + c * stride. Each 128-bit lane is transposed as an 8 x 8 block (lane 0
// holds columns 0-7, lane 1 columns 8-15), which keeps every step in eight registers.
__attribute__((target("avx2"))) inline void store_columns_8x16(const __m256i (&r)[8], std::uint16_t* columns,
                                                               std::int64_t stride)
{
    __m256i a[8];
    for (int k = 0; k < 4; ++k) {
        a[2 * k] = _mm256_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
        a[2 * k + 1] = _mm256_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
    }
    const __m256i b[8] = {_mm256_unpacklo_epi32(a[0], a[2]), _mm256_unpackhi_epi32(a[0], a[2]),
                          _mm256_unpacklo_epi32(a[1], a[3]), _mm256_unpackhi_epi32(a[1], a[3]),
                          _mm256_unpacklo_epi32(a[4], a[6]), _mm256_unpackhi_epi32(a[4], a[6]),
                          _mm256_unpacklo_epi32(a[5], a[7]), _mm256_unpackhi_epi32(a[5], a[7])};
    const auto column = [&](int c) { return reinterpret_cast<__m128i*>(columns + c * stride); };
    for (int k = 0; k < 4; ++k) {
        // AVX2 unpacks work within each 128-bit lane, so even carries column 2k in its low lane
        // and column 2k + 8 in its high lane; for k = 1 those are columns 2 and 10.
        const __m256i even = _mm256_unpacklo_epi64(b[k], b[k + 4]), odd = _mm256_unpackhi_epi64(b[k], b[k + 4]);
        _mm_storeu_si128(column(2 * k), _mm256_castsi256_si128(even));
        _mm_storeu_si128(column(2 * k + 8), _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(column(2 * k + 1), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(column(2 * k + 9), _mm256_extracti128_si256(odd, 1));
    }
}

// Row-major little-endian floats into column-major halves, every stored half written once, the
// padding rows with zeros. Bands of 32 rows (one 64-byte line of a column) and up to 256
// columns go in two passes through a buffer that stays in the L1 cache: the rows are converted
// in order into it, then its 8 x 16 blocks are written transposed, the four blocks of a band
// one after the other, so that each line of a column is written whole at once. Bit for bit what
// float_to_half gives.
__attribute__((target("avx2,f16c"))) void lay_out_half_columns_avx2(const unsigned char* rows, std::uint16_t* columns,
                                                                   int row_count, int col_count, int stride)
{
    // The buffer takes 32 * 256 * 2 bytes = 16 KiB. The band must divide the stride, which is a
    // multiple of 32 for halves, so that the last band ends exactly where the column does.
    constexpr int band = 32, chunk = 256;
    alignas(32) std::uint16_t buffer[band][chunk];
    const std::int64_t row_bytes = 4 * static_cast<std::int64_t>(col_count);
    for (int i0 = 0; i0 < stride; i0 += band) {
        // Rows of this band that exist in the input. With 40 rows the stride is 64: the first band
        // has 32, the second has 8 and then 24 rows of padding.
        const int filled = std::clamp(row_count - i0, 0, band);
        for (int j0 = 0; j0 < col_count; j0 += chunk) {
            const int width = std::min(chunk, col_count - j0);
            for (int k = 0; k < filled; ++k)
                floats_to_halves(rows + (i0 + k) * row_bytes + 4 * static_cast<std::int64_t>(j0), buffer[k], width);
            for (int k = filled; k < band; ++k)
                std::memset(buffer[k], 0, sizeof(std::uint16_t) * static_cast<std::size_t>(width));
            // Columns left over after the blocks of 16 are copied one element at a time: 300
            // columns give chunks of 256 and 44, and the second has 32 in blocks and 12 left over.
            const int whole = width / 16 * 16;
            for (int j = 0; j < whole; j += 16)
                for (int h = 0; h < band; h += 8) {
                    __m256i r[8];
                    // The aligned load is valid because the buffer is 32-byte aligned, its rows
                    // are 512 bytes long and j moves in steps of 32 bytes.
                    for (int k = 0; k < 8; ++k)
                        r[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(&buffer[h + k][j]));
                    store_columns_8x16(r, columns + static_cast<std::int64_t>(j0 + j) * stride + i0 + h, stride);
                }
            for (int j = whole; j < width; ++j)
                for (int k = 0; k < band; ++k)
                    columns[static_cast<std::int64_t>(j0 + j) * stride + i0 + k] = buffer[k][j];
        }
    }
}
#endif

// Row-major little-endian floats into column-major storage, a square tile at a time: each row
// piece is converted into a small buffer, whose columns are then written out, so that neither
// side is walked with a stride through more lines than the cache holds.
template <typename Element>
void store_row_tiles(const unsigned char* rows, Element* columns, int row_count, int col_count, int stride)
{
    constexpr int tile = 32;
    Element buffer[tile][tile];
    // The loops write only rows below row_count, so the caller has to clear the padding.
    for (int i0 = 0; i0 < row_count; i0 += tile) {
        const int i1 = std::min(i0 + tile, row_count);
        for (int j0 = 0; j0 < col_count; j0 += tile) {
            const int j1 = std::min(j0 + tile, col_count);
            for (int i = i0; i < i1; ++i) {
                // The index is formed in 64 bits, as a large matrix can have more elements than an
                // int counts.
                const unsigned char* piece = rows + 4 * (static_cast<std::int64_t>(i) * col_count + j0);
                if constexpr (sizeof(Element) == 4 && std::endian::native == std::endian::little)
                    std::memcpy(buffer[i - i0], piece, 4 * static_cast<std::size_t>(j1 - j0));
                else if constexpr (sizeof(Element) == 4)
                    for (int j = j0; j < j1; ++j)
                        buffer[i - i0][j - j0] = bytes::read_f32(piece + 4 * (j - j0));
                else
                    floats_to_halves(piece, buffer[i - i0], j1 - j0);
            }
#if defined(__SSE2__)
            // Whole tiles of halves are written out eight by eight.
            if constexpr (sizeof(Element) == 2)
                if ((i1 - i0) % 8 == 0 && (j1 - j0) % 8 == 0) {
                    // Edge tiles qualify too when both sides are multiples of 8: 40 rows split
                    // into tiles of 32 and 8.
                    for (int i = i0; i < i1; i += 8)
                        for (int j = j0; j < j1; j += 8)
                            store_transposed_8x8(&buffer[i - i0][j - j0], tile,
                                                 columns + static_cast<std::int64_t>(j) * stride + i, stride);
                    continue;
                }
#endif
            // Floats, and tiles of halves with other side lengths, are written out element by
            // element.
            for (int j = j0; j < j1; ++j) {
                Element* column = columns + static_cast<std::int64_t>(j) * stride;
                for (int i = i0; i < i1; ++i)
                    column[i] = buffer[i - i0][j - j0];
            }
        }
    }
}

} // namespace

template <typename Element>
dense_storage_matrix<Element>::dense_storage_matrix(backend_asmjit* owner, int rows, int cols)
    : matrix_dense(owner)
    , m_rows(rows)
    , m_cols(cols)
    , m_stride(stride_for(rows))
{
    allocate();
    // Zeroed even when the caller does not ask: kernels read the padding rows.
    if (m_data != nullptr)
        std::memset(m_data, 0, static_cast<std::size_t>(stored_elements()) * sizeof(Element));
}

template <typename Element>
dense_storage_matrix<Element>::dense_storage_matrix(backend_asmjit* owner, int rows, int cols,
                                                    const unsigned char* row_values)
    : matrix_dense(owner)
    , m_rows(rows)
    , m_cols(cols)
    , m_stride(stride_for(rows))
{
    allocate();
    // Runs straight on uninitialized memory, since lay_out writes the padding as well as the
    // values.
    lay_out(row_values);
}

// A matrix without rows or columns keeps m_data null, which is why lay_out, zero and
// copy_values_to test it.
template <typename Element> void dense_storage_matrix<Element>::allocate()
{
    const std::size_t bytes = static_cast<std::size_t>(stored_elements()) * sizeof(Element);
    if (bytes > 0) {
        m_data = static_cast<Element*>(aligned_alloc(64, bytes));
        if (m_data == nullptr)
            throw std::bad_alloc();
    }
}

// The elements must have the layout this class uses for the same shape, padding included, because
// m_stride is derived from rows and not passed in.
template <typename Element>
dense_storage_matrix<Element>::dense_storage_matrix(backend_asmjit* owner, int rows, int cols, Element* stored)
    : matrix_dense(owner)
    , m_data(stored)
    , m_rows(rows)
    , m_cols(cols)
    , m_stride(stride_for(rows))
    , m_owns_data(false)
{
}

template <typename Element> dense_storage_matrix<Element>::~dense_storage_matrix()
{
    if (m_owns_data)
        aligned_free(m_data);
}

// The span covers the padding too, so its bytes have the layout the borrowing constructor expects
// for the same shape and element type.
template <typename Element> std::span<const unsigned char> dense_storage_matrix<Element>::storage() const
{
    return {reinterpret_cast<const unsigned char*>(m_data), static_cast<std::size_t>(stored_elements()) * sizeof(Element)};
}

template <typename Element> float dense_storage_matrix<Element>::get(int i, int j) const
{
    // For 20 rows of floats the stride is 32, so element (2, 3) sits at 2 + 3 * 32 = 98.
    return widen(m_data[i + static_cast<std::int64_t>(j) * m_stride]);
}

// Copies borrowed elements on the first write. m_data moves to new memory here, so spans obtained
// earlier still show the borrowed elements. It changes only once the copy is complete, so a failed
// allocation leaves the matrix as it was.
template <typename Element> void dense_storage_matrix<Element>::own_data()
{
    if (m_owns_data)
        return;
    const std::size_t bytes = static_cast<std::size_t>(stored_elements()) * sizeof(Element);
    auto* copy = static_cast<Element*>(aligned_alloc(64, bytes));
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, m_data, bytes);
    m_data = copy;
    m_owns_data = true;
}

template <typename Element> void dense_storage_matrix<Element>::set(int i, int j, float x)
{
    own_data();
    m_data[i + static_cast<std::int64_t>(j) * m_stride] = narrow<Element>(x);
}

template <typename Element> void dense_storage_matrix<Element>::set_rows(const unsigned char* values)
{
    own_data();
    lay_out(values);
}

template <typename Element> void dense_storage_matrix<Element>::lay_out(const unsigned char* values)
{
    if (m_data == nullptr)
        return;
#if defined(__x86_64__)
    // The AVX2 path is compiled into every x86-64 build, so the processor is asked at run time.
    // That path writes the padding itself.
    if constexpr (sizeof(Element) == 2)
        if (lanes::has_avx2_f16c())
            return lay_out_half_columns_avx2(values, m_data, m_rows, m_cols, m_stride);
#endif
    // The tiled path leaves the rows past m_rows untouched; with 20 rows of floats this clears
    // elements 20-31 of each column.
    if (m_stride > m_rows)
        for (std::int64_t j = 0; j < m_cols; ++j)
            std::fill(m_data + j * m_stride + m_rows, m_data + (j + 1) * m_stride, Element{});
    store_row_tiles(values, m_data, m_rows, m_cols, m_stride);
}

template <typename Element> void dense_storage_matrix<Element>::zero()
{
    own_data();
    if (m_data != nullptr)
        std::memset(m_data, 0, static_cast<std::size_t>(stored_elements()) * sizeof(Element));
}

template <typename Element> void dense_storage_matrix<Element>::fill_uniform(float lo, float hi)
{
    own_data();
    // The fill covers the padding as well, so the number of values requested follows the stride:
    // 10 rows by 3 columns ask for 48 floats but 96 halves, and one seed need not give both
    // formats the same matrix.
    random::fill_uniform(m_backend->m_rng, stored_elements(), lo, hi,
        [this](std::int64_t k, float v) { m_data[k] = narrow<Element>(v); });
}

template <typename Element> void dense_storage_matrix<Element>::fill_normal(float mean, float stddev)
{
    own_data();
    random::fill_normal(m_backend->m_rng, stored_elements(), mean, stddev,
        [this](std::int64_t k, float v) { m_data[k] = narrow<Element>(v); });
}

template <typename Element> void dense_storage_matrix<Element>::copy_values_to(dense_storage_matrix& copy) const
{
    // Both matrices must have the same shape, as the length comes from this one. A clone owns its
    // elements even when its source borrows them.
    if (m_data != nullptr)
        std::memcpy(copy.m_data, m_data, static_cast<std::size_t>(stored_elements()) * sizeof(Element));
}

template <typename Element>
void dense_storage_matrix<Element>::product(vector& y, const vector& x, bool accumulate) const
{
    float* out = as_jit(y).m_data;
    const float* in = as_jit(x).m_data;
    // Accumulation is part of the kernel lookup, not an argument of the kernel. The stride is
    // passed in elements, not bytes.
    if (auto kernel = owner().impl().fetch_mvm(m_rows, m_cols, accumulate, kind))
        kernel(m_data, in, out, 0, static_cast<std::uint32_t>(m_stride));
    else
        portable::dense_product(kind, m_data, m_rows, m_cols, m_stride, in, out, accumulate);
}

// The member definitions are visible only in this source file, so another element type needs its
// own line here to link.
template class dense_storage_matrix<float>;
template class dense_storage_matrix<std::uint16_t>;

} // namespace jit

std::unique_ptr<matrix> backend_asmjit::matrix_dense_impl::clone() const
{
    auto copy = std::make_unique<matrix_dense_impl>(&owner(), m_rows, m_cols);
    copy_values_to(*copy);
    return copy;
}

std::unique_ptr<matrix> backend_asmjit::matrix_dense_impl_f16::clone() const
{
    auto copy = std::make_unique<matrix_dense_impl_f16>(&owner(), m_rows, m_cols);
    copy_values_to(*copy);
    return copy;
}

void backend_asmjit::matrix_dense_impl_f16::column(vector& out, int j) const
{
    const std::uint16_t* source = m_data + static_cast<std::int64_t>(j) * m_stride;
    // The kernel converts groups of 8: for 20 rows it reads 24 halves, which stay inside the
    // column's 32, and writes 24 floats.
    if (auto kernel = owner().impl().fetch_half_to_float(m_rows))
        kernel(as_jit(out).m_data, source);
    else
        jit::portable::half_to_float(as_jit(out).m_data, source, m_rows);
}

} // namespace hnni
