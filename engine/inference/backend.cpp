/*
 * Holds the backend's seeding and the default versions of operations that a concrete backend may
 * replace. The defaults go element by element through get() and set(), so they do not depend on
 * how either side stores its values, and clone_to() can copy between different backends.
 */
#include "engine/inference/backend.h"

#include "engine/inference/byte_reader.h"

#include <limits>
#include <stdexcept>

namespace hnni {

namespace {
constexpr std::uint64_t rng_modulus = 2147483647;
}

int stored_count_of(const block_shape& shape)
{
    // The product is taken in 64 bits: blocks of 65536 × 65536 give 4294967296 and are refused,
    // where an int would have overflowed.
    const std::int64_t count =
        static_cast<std::int64_t>(shape.block_height) * shape.block_width * static_cast<std::int64_t>(shape.block_count);
    if (count > std::numeric_limits<int>::max())
        throw std::length_error("block-sparse matrix stores more values than an int counts");
    return static_cast<int>(count);
}

void backend::seed(unsigned int s)
{
    // A multiplicative engine in state 0 would stay there forever, so seeds 0 and 2147483647 both
    // start at 1.
    m_rng = s % rng_modulus;
    if (m_rng == 0)
        m_rng = 1;
}

std::unique_ptr<vector> vector::clone_to(hnni::backend* target, bool parameter) const
{
    // Not cleared, because the loop writes every element.
    auto copy = target->new_vector(size(), false, parameter);
    for (int i = 0; i < size(); ++i)
        copy->set(i, get(i));
    return copy;
}

std::vector<float> vector::to_floats() const
{
    std::vector<float> values(static_cast<std::size_t>(size()));
    for (int i = 0; i < size(); ++i)
        values[static_cast<std::size_t>(i)] = get(i);
    return values;
}

std::unique_ptr<matrix_dense> backend::new_matrix_dense_from_rows(int rows, int cols, const unsigned char* values)
{
    auto m = new_matrix_dense(rows, cols, false, true);
    m->set_rows(values);
    return m;
}

std::unique_ptr<matrix_dense> backend::new_matrix_dense_over(int, int, unsigned char*, std::size_t)
{
    // Null tells the caller that this backend cannot read from given memory.
    return nullptr;
}

std::unique_ptr<matrix> matrix_dense::clone_to(hnni::backend* target, bool parameter) const
{
    auto copy = target->new_matrix_dense(rows(), cols(), false, parameter);
    for (int i = 0; i < rows(); ++i)
        for (int j = 0; j < cols(); ++j)
            copy->set(i, j, get(i, j));
    return copy;
}

void vector::set_values(const unsigned char* values)
{
    for (int i = 0; i < size(); ++i)
        set(i, bytes::read_f32(values + 4 * static_cast<std::int64_t>(i)));
}

void matrix_dense::set_rows(const unsigned char* values)
{
    // The source runs row by row whatever the matrix's own layout: with 3 columns, element (1, 2)
    // is float 5, at byte 20. The index is 64-bit so that byte offsets of large matrices do not
    // overflow.
    for (int i = 0; i < rows(); ++i)
        for (int j = 0; j < cols(); ++j)
            set(i, j, bytes::read_f32(values + 4 * (static_cast<std::int64_t>(i) * cols() + j)));
}

void matrix_dense::row(vector& out, int i) const
{
    for (int j = 0; j < cols(); ++j)
        out.set(j, get(i, j));
}

void matrix_dense::column(vector& out, int j) const
{
    // Needs out to hold at least rows() elements, as nothing here checks it.
    for (int i = 0; i < rows(); ++i)
        out.set(i, get(i, j));
}

} // namespace hnni
