/*
 * Builds, copies, multiplies and converts block-sparse matrices. The base part owns copies of the
 * block index arrays and runs the compile step; the templated part owns the values, as floats or
 * halves, and one kernel slot for each sort of product. A product takes its slot's kernel,
 * compiling it on first use, or falls back to the portable loop, and both read the same arrays.
 * The row array must not change once a kernel exists, because the kernel was generated from it and
 * is not handed it again.
 */
#include "engine/inference/jit/sparse_matrices.h"

#include "engine/inference/jit/bspmvm_plan.h"
#include "engine/inference/jit/half.h"
#include "engine/inference/jit/jit_vector.h"
#include "engine/inference/memory.h"

#include <cstring>
#include <new>

namespace hnni {

namespace jit {

namespace {

template <typename T> T* allocate_copy(const T* source, std::int64_t count)
{
    // A matrix without blocks gets a null column array. The row array has block_rows + 1 entries,
    // so it exists even with zero block rows.
    if (count <= 0)
        return nullptr;
    auto* data = static_cast<T*>(aligned_alloc(64, static_cast<std::size_t>(count) * sizeof(T)));
    if (data == nullptr)
        throw std::bad_alloc();
    std::memcpy(data, source, static_cast<std::size_t>(count) * sizeof(T));
    return data;
}

} // namespace

int base_matrix_sparse_impl::padded_height_for(int block_height, int block_width)
{
    if (block_height == 1 && block_width == 1)
        return 1;
    // Works in bytes: 4 per element, rounded up to 32, then 8 elements for each 32 bytes. A height
    // of 9 gives (36 + 31) / 32 = 2, so 16.
    return (4 * block_height + 31) / 32 * 8;
}

base_matrix_sparse_impl::base_matrix_sparse_impl(
    backend_asmjit* owner, const int* col_index, const int* row_ptr, block_shape shape)
    : m_owner(owner)
    , m_shape(shape)
    , m_padded_height(padded_height_for(shape.block_height, shape.block_width))
{
    try {
        m_column_blocks = allocate_copy<std::int32_t>(col_index, shape.block_count);
        m_row_blocks = allocate_copy<std::int32_t>(row_ptr, shape.block_rows + 1);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so a failed second allocation
        // has to free the first array here.
        aligned_free(m_column_blocks);
        throw;
    }
}

base_matrix_sparse_impl::base_matrix_sparse_impl(const base_matrix_sparse_impl& other)
    : base_matrix_sparse_impl(other.m_owner, other.m_column_blocks, other.m_row_blocks, other.m_shape)
{
}

base_matrix_sparse_impl::~base_matrix_sparse_impl()
{
    aligned_free(m_column_blocks);
    aligned_free(m_row_blocks);
}

bspmvm_kernel base_matrix_sparse_impl::kernel(kernel_slot& slot, bool accumulate, weight_kind kind) const
{
    if (bspmvm_kernel k = slot.kernel.load(std::memory_order_acquire))
        return k;
    if (slot.refused.load(std::memory_order_acquire))
        return nullptr;
    spinlock_lock(&m_compile_lock);
    // Another thread may have finished while this one waited, so the slot is read again under the
    // lock. Without this a second compile would overwrite the first kernel, and its code would not
    // be released.
    bspmvm_kernel k = slot.kernel.load(std::memory_order_acquire);
    if (k == nullptr && !slot.refused.load(std::memory_order_acquire)) {
        try {
            k = m_owner->impl().compile_bspmvm(m_shape.block_rows, m_padded_height, m_shape.block_height,
                m_shape.block_width, m_row_blocks, accumulate, kind);
        } catch (...) {
            // An exception leaves the slot neither filled nor refused, so a later product tries
            // again.
            spinlock_unlock(&m_compile_lock);
            throw;
        }
        if (k != nullptr)
            slot.kernel.store(k, std::memory_order_release);
        else
            slot.refused.store(true, std::memory_order_release);
    }
    spinlock_unlock(&m_compile_lock);
    return k;
}

void base_matrix_sparse_impl::release(kernel_slot& slot) const
{
    // Swapping in null means a repeated call finds nothing to give back. The owner must still be
    // alive at this point.
    if (bspmvm_kernel k = slot.kernel.exchange(nullptr, std::memory_order_acq_rel))
        m_owner->impl().runtime.release(reinterpret_cast<void*>(k));
}

portable::sparse_layout base_matrix_sparse_impl::layout() const
{
    return {
        m_shape.block_rows, m_padded_height, m_shape.block_height, m_shape.block_width, m_row_blocks, m_column_blocks};
}

template <typename Element>
sparse_storage_matrix<Element>::sparse_storage_matrix(
    backend_asmjit* owner, const int* col_index, const int* row_ptr, const float* values, block_shape shape)
    : base_matrix_sparse_impl(owner, col_index, row_ptr, shape)
    , matrix_sparse(owner)
{
    const std::size_t bytes
        = bspmvm_values_bytes(shape.block_count, m_padded_height, shape.block_width, sizeof(Element));
    m_values = static_cast<Element*>(aligned_alloc(64, bytes));
    if (m_values == nullptr)
        throw std::bad_alloc();
    // Clears the padding rows and the extra room at the end, which the loop below does not write.
    std::memset(m_values, 0, bytes);
    const int bh = shape.block_height, bw = shape.block_width;
    for (std::int64_t b = 0; b < shape.block_count; ++b)
        for (int l = 0; l < bw; ++l)
            for (int k = 0; k < bh; ++k) {
                // The source is packed by the real height, the target by the padded one. With 3 ×
                // 2 blocks, row 2 of column 1 in block 1 moves from index 3 * 3 + 2 = 11 to 3 * 8
                // + 2 = 26.
                const float v = values[(b * bw + l) * bh + k];
                if constexpr (sizeof(Element) == 4)
                    m_values[position(b, k, l)] = v;
                else
                    m_values[position(b, k, l)] = float_to_half(v);
            }
}

template <typename Element>
sparse_storage_matrix<Element>::sparse_storage_matrix(const sparse_storage_matrix& other)
    : base_matrix_sparse_impl(other)
    , matrix_sparse(other.m_owner)
{
    const std::size_t bytes
        = bspmvm_values_bytes(m_shape.block_count, m_padded_height, m_shape.block_width, sizeof(Element));
    m_values = static_cast<Element*>(aligned_alloc(64, bytes));
    if (m_values == nullptr)
        throw std::bad_alloc();
    std::memcpy(m_values, other.m_values, bytes);
}

template <typename Element> sparse_storage_matrix<Element>::~sparse_storage_matrix()
{
    // The slots are members of this class, so they must be emptied here, before the base
    // destructor runs.
    release(m_kernel_mul);
    release(m_kernel_mul_add);
    aligned_free(m_values);
}

template <typename Element> std::vector<sparse_entry> sparse_storage_matrix<Element>::entries() const
{
    std::vector<sparse_entry> result;
    // The visitor receives row before column, while sparse_entry holds the column first.
    for_each_stored([&](std::int64_t b, int row, int col, int k, int l) {
        result.push_back({widen(m_values[position(b, k, l)]), col, row});
    });
    return result;
}

template <typename Element>
std::unique_ptr<matrix> sparse_storage_matrix<Element>::clone_to(hnni::backend* target, bool) const
{
    // The target takes the factory's unpadded, float layout.
    const block_shape& s = m_shape;
    std::vector<float> values(static_cast<std::size_t>(s.block_count) * s.block_height * s.block_width);
    for (std::int64_t b = 0; b < s.block_count; ++b)
        for (int l = 0; l < s.block_width; ++l)
            for (int k = 0; k < s.block_height; ++k)
                values[(b * s.block_width + l) * s.block_height + k] = widen(m_values[position(b, k, l)]);
    return target->new_matrix_sparse(m_column_blocks, m_row_blocks, values.data(), s);
}

template <typename Element> std::unique_ptr<matrix_dense> sparse_storage_matrix<Element>::to_dense() const
{
    auto dense = m_owner->new_matrix_dense(rows(), cols(), true, true);
    for (const sparse_entry& e : entries())
        dense->set(e.row, e.col, e.value);
    return dense;
}

template <typename Element>
void sparse_storage_matrix<Element>::product(vector& y, const vector& x, bool accumulate) const
{
    float* out = as_jit(y).m_data;
    const float* in = as_jit(x).m_data;
    // The slot and the flag must agree, since a slot keeps whichever kernel was compiled into it
    // first.
    if (auto k = kernel(accumulate ? m_kernel_mul_add : m_kernel_mul, accumulate, kind))
        k(m_values, in, out, m_column_blocks);
    else
        portable::sparse_product(kind, layout(), m_values, in, out, accumulate);
}

// The member definitions are in this source file, so both element types are instantiated here for
// the classes derived from them.
template class sparse_storage_matrix<float>;
template class sparse_storage_matrix<std::uint16_t>;

} // namespace jit

} // namespace hnni
