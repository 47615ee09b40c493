/*
 * Implements the matrix half of the Eigen backend: products, random fills, copies and conversions,
 * with the factories at the end. Products are computed into a temporary, so input and output may
 * be the same vector; mul then replaces the output, while mul_add adds to it. A sparse matrix
 * keeps the block layout it was given next to an Eigen column matrix expanded from it. Products
 * run on the expanded form, and clone_to uses both to rebuild the block values.
 */
#include "engine/inference/eigen_objects.h"
#include "engine/inference/random_engine.h"

#include <algorithm>
#include <limits>
#include <new>

namespace hnni {

namespace {

// The output keeps its size and only the common length is added: a product of 3 elements added to
// an output of 5 leaves the last two untouched.
void add_over_output(vector& y, const Eigen::VectorXf& t)
{
    auto& out = values_of(y);
    const Eigen::Index n = std::min(out.size(), t.size());
    out.head(n) += t.head(n);
}

} // namespace

// Dense

backend_eigen::matrix_dense_impl::matrix_dense_impl(backend_eigen* owner, int rows, int cols, bool zero)
    : matrix_dense(owner)
{
    // Negative dimensions count as zero. The test for c != 0 guards the division, which checks
    // that r * c fits Eigen::Index without computing the product.
    const Eigen::Index r = std::max(rows, 0);
    const Eigen::Index c = std::max(cols, 0);
    if (c != 0 && r > std::numeric_limits<Eigen::Index>::max() / c)
        throw std::bad_alloc();
    m_values.resize(r, c);
    if (zero)
        m_values.setZero();
}

std::unique_ptr<matrix> backend_eigen::matrix_dense_impl::clone() const
{
    // Starts from an empty matrix because the assignment below sizes it and copies the values in
    // one go.
    auto copy = std::make_unique<matrix_dense_impl>(static_cast<backend_eigen*>(m_backend), 0, 0, false);
    copy->m_values = m_values;
    return copy;
}

void backend_eigen::matrix_dense_impl::mul(vector& y, const vector& x) const
{
    // Only the first cols() elements of x are read, so x may be longer but not shorter. With
    // noalias Eigen writes straight into t, which is correct because t is new and shares no
    // storage with x.
    Eigen::VectorXf t = Eigen::VectorXf::Zero(m_values.rows());
    t.noalias() += m_values * values_of(x).head(m_values.cols());
    values_of(y) = std::move(t);
}

void backend_eigen::matrix_dense_impl::mul_add(vector& y, const vector& x) const
{
    Eigen::VectorXf t = Eigen::VectorXf::Zero(m_values.rows());
    t.noalias() += m_values * values_of(x).head(m_values.cols());
    add_over_output(y, t);
}

// Row by row, unlike the portable backend's storage order.
void backend_eigen::matrix_dense_impl::fill_uniform(float lo, float hi)
{
    const Eigen::Index cols = m_values.cols();
    // k counts along the rows: with 4 columns, k = 6 lands in row 1, column 2.
    random::fill_uniform(m_backend->m_rng, m_values.size(), lo, hi,
                         [this, cols](std::int64_t k, float v) { m_values(k / cols, k % cols) = v; });
}

void backend_eigen::matrix_dense_impl::fill_normal(float mean, float stddev)
{
    const Eigen::Index cols = m_values.cols();
    random::fill_normal(m_backend->m_rng, m_values.size(), mean, stddev,
                        [this, cols](std::int64_t k, float v) { m_values(k / cols, k % cols) = v; });
}

// Block-sparse

backend_eigen::matrix_sparse_impl::matrix_sparse_impl(backend_eigen* owner, const int* col_index, const int* row_ptr,
                                                      const float* values, block_shape shape)
    : matrix_sparse(owner)
    , m_shape(shape)
    , m_col_index(col_index, col_index + std::max(shape.block_count, 0))
    , m_row_ptr(row_ptr, row_ptr + std::max(shape.block_rows, 0) + 1)
    , m_sparse(rows(), cols())
{
    const int h = shape.block_height;
    const int w = shape.block_width;
    const std::int64_t block_size = static_cast<std::int64_t>(h) * w;
    std::vector<Eigen::Triplet<float, int>> triplets;
    triplets.reserve(static_cast<std::size_t>(std::max<std::int64_t>(block_size * shape.block_count, 0)));
    // Blocks row_ptr[r] to row_ptr[r + 1] - 1 belong to block row r, and values holds each block
    // column by column. With blocks 4 high and 2 wide, element i = 1, k = 1 of block 3 is values[3
    // * 8 + 1 + 1 * 4], that is values[29].
    for (int r = 0; r < shape.block_rows; ++r)
        for (int b = m_row_ptr[static_cast<std::size_t>(r)]; b < m_row_ptr[static_cast<std::size_t>(r) + 1]; ++b)
            for (int i = 0; i < h; ++i)
                for (int k = 0; k < w; ++k)
                    triplets.emplace_back(r * h + i, m_col_index[static_cast<std::size_t>(b)] * w + k,
                                          values[b * block_size + i + static_cast<std::int64_t>(k) * h]);
    // Eigen accepts the triplets in any order and adds up those that name the same position.
    m_sparse.setFromTriplets(triplets.begin(), triplets.end());
    m_sparse.makeCompressed();
}

// The base is constructed from the backend instead of being copied, so base members such as m_id
// do not carry over.
backend_eigen::matrix_sparse_impl::matrix_sparse_impl(const matrix_sparse_impl& other)
    : matrix_sparse(other.m_backend)
    , m_shape(other.m_shape)
    , m_col_index(other.m_col_index)
    , m_row_ptr(other.m_row_ptr)
    , m_sparse(other.m_sparse)
{
}

std::unique_ptr<matrix> backend_eigen::matrix_sparse_impl::clone() const
{
    return std::make_unique<matrix_sparse_impl>(*this);
}

std::unique_ptr<matrix> backend_eigen::matrix_sparse_impl::clone_to(hnni::backend* target, bool) const
{
    // Walks the blocks in stored order with k outside and i inside, which restores the
    // column-by-column layout the constructor reads. The other backend thus gets the same index
    // arrays with matching values.
    const int h = m_shape.block_height;
    const int w = m_shape.block_width;
    std::vector<float> values;
    values.reserve(static_cast<std::size_t>(std::max(stored_count(), 0)));
    for (int r = 0; r < m_shape.block_rows; ++r)
        for (int b = m_row_ptr[static_cast<std::size_t>(r)]; b < m_row_ptr[static_cast<std::size_t>(r) + 1]; ++b)
            for (int k = 0; k < w; ++k)
                for (int i = 0; i < h; ++i)
                    values.push_back(m_sparse.coeff(r * h + i, m_col_index[static_cast<std::size_t>(b)] * w + k));
    values.resize(static_cast<std::size_t>(std::max(stored_count(), 0)));
    return target->new_matrix_sparse(m_col_index.data(), m_row_ptr.data(), values.data(), m_shape);
}

// Adds up the columns scaled by their input element, so x needs at least cols() elements. A zero
// input is not skipped: an infinite or NaN weight still shows in the result.
Eigen::VectorXf backend_eigen::matrix_sparse_impl::product(const vector& x) const
{
    const auto& in = values_of(x);
    Eigen::VectorXf t = Eigen::VectorXf::Zero(m_sparse.rows());
    for (int c = 0; c < m_sparse.outerSize(); ++c) {
        const float v = in[c];
        for (decltype(m_sparse)::InnerIterator it(m_sparse, c); it; ++it) {
            const float term = it.value() * v;
            t[it.row()] = term + t[it.row()];
        }
    }
    return t;
}

void backend_eigen::matrix_sparse_impl::mul(vector& y, const vector& x) const
{
    values_of(y) = product(x);
}

void backend_eigen::matrix_sparse_impl::mul_add(vector& y, const vector& x) const
{
    add_over_output(y, product(x));
}

int backend_eigen::matrix_sparse_impl::stored_count() const
{
    return stored_count_of(m_shape);
}

// The new matrix need not be zeroed, since the assignment overwrites all of it and puts zeros
// where no block is stored. The cast holds because m_backend is the backend_eigen passed at
// construction, whose factory makes this type.
std::unique_ptr<matrix_dense> backend_eigen::matrix_sparse_impl::to_dense() const
{
    auto dense = m_backend->new_matrix_dense(rows(), cols(), false, true);
    static_cast<matrix_dense_impl&>(*dense).m_values = Eigen::MatrixXf(m_sparse);
    return dense;
}

// Factories

std::unique_ptr<matrix_dense> backend_eigen::new_matrix_dense(int rows, int cols, bool zero, bool)
{
    return std::make_unique<matrix_dense_impl>(this, rows, cols, zero);
}

// The auxiliary matrix arrives by value, so it is destroyed even though nothing is built.
std::unique_ptr<matrix> backend_eigen::new_matrix_dense_quantized(int, int, quantization, int, const float*,
                                                                  const void*, std::unique_ptr<matrix>)
{
    return nullptr;
}

std::unique_ptr<matrix_sparse> backend_eigen::new_matrix_sparse(const int* col_index, const int* row_ptr,
                                                                const float* values, block_shape shape)
{
    return std::make_unique<matrix_sparse_impl>(this, col_index, row_ptr, values, shape);
}

std::unique_ptr<matrix> backend_eigen::new_matrix_sparse_quantized(quantization, int, const int*, const int*,
                                                                   block_shape, const float*, const void*,
                                                                   std::unique_ptr<matrix>)
{
    return nullptr;
}

} // namespace hnni
