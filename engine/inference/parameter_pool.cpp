/*
 * Owns the parameter matrices and vectors of a model and hands out raw pointers that stay valid
 * while the pool keeps the entry. Matrices and vectors draw ids from one counter, so an id names
 * one or the other, not both. Dense matrices may come from a weight cache instead of being built
 * by the backend. Copies of the pool keep the ids, so that an object's counterpart can be found in
 * the copy by id.
 */
#include "engine/inference/parameter_pool.h"

#include "engine/inference/weight_cache.h"

#include <stdexcept>

namespace hnni {

parameter_pool::parameter_pool(hnni::backend* owner)
    : m_backend(owner)
{
}

parameter_pool::~parameter_pool()
{
    m_vectors.clear();
    m_matrices.clear();
}

// Stamps the id on the object and files it under the same id. The counter moves on only after the
// insert, so an insert that throws uses up no id.
matrix* parameter_pool::add_matrix(std::unique_ptr<matrix> m)
{
    const std::int64_t id = m_next_id;
    m->m_id = id;
    auto [entry, inserted] = m_matrices.try_emplace(id, std::move(m));
    m_next_id = id + 1;
    return entry->second.get();
}

// Shares the counter with add_matrix: after a matrix with id 5, the next vector gets 6.
vector* parameter_pool::add_vector(std::unique_ptr<vector> v)
{
    const std::int64_t id = m_next_id;
    v->m_id = id;
    auto [entry, inserted] = m_vectors.try_emplace(id, std::move(v));
    m_next_id = id + 1;
    return entry->second.get();
}

matrix_dense* parameter_pool::new_matrix_dense(int rows, int cols, bool zero)
{
    return static_cast<matrix_dense*>(add_matrix(m_backend->new_matrix_dense(rows, cols, zero, true)));
}

// Asks the cache first and lets the backend build the matrix from the values on a miss. The cache
// is told of the result in both cases, hits included.
matrix_dense* parameter_pool::new_matrix_dense_from_rows(int rows, int cols, const unsigned char* values)
{
    matrix_dense* m = nullptr;
    if (m_weight_cache != nullptr)
        if (auto cached = m_weight_cache->take(*m_backend, rows, cols, values))
            m = static_cast<matrix_dense*>(add_matrix(std::move(cached)));
    if (m == nullptr)
        m = static_cast<matrix_dense*>(add_matrix(m_backend->new_matrix_dense_from_rows(rows, cols, values)));
    if (m_weight_cache != nullptr)
        m_weight_cache->record(*m, values);
    return m;
}

// There are no values to build from, so only the cache can supply the matrix. Null means that
// there is no cache or that it has no match, and then nothing is added to the pool.
matrix_dense* parameter_pool::new_matrix_dense_of_shape(int rows, int cols)
{
    if (m_weight_cache == nullptr)
        return nullptr;
    auto cached = m_weight_cache->take(*m_backend, rows, cols, nullptr);
    if (!cached)
        return nullptr;
    auto* m = static_cast<matrix_dense*>(add_matrix(std::move(cached)));
    m_weight_cache->record(*m, nullptr);
    return m;
}

vector* parameter_pool::new_vector(int size, bool zero)
{
    return add_vector(m_backend->new_vector(size, zero, true));
}

matrix_sparse* parameter_pool::new_matrix_sparse(int rows, int cols, int block_height, int block_width,
                                                 int block_count, const int* col_index, const int* row_ptr,
                                                 const float* values)
{
    // The shape counts whole blocks: a 16 × 8 matrix in 4 × 2 blocks is a grid of 4 × 4. Block
    // sizes must not be zero, and a remainder would be dropped by the division.
    const block_shape shape{rows / block_height, cols / block_width, block_height, block_width, block_count};
    return static_cast<matrix_sparse*>(add_matrix(m_backend->new_matrix_sparse(col_index, row_ptr, values, shape)));
}

matrix* parameter_pool::new_matrix_dense_quantized(int rows, int cols, int bits, int shift, const float* scales,
                                                   const void* weights, std::unique_ptr<matrix> auxiliary)
{
    auto m = m_backend->new_matrix_dense_quantized(rows, cols, {bits, shift}, bits / 8, scales, weights,
                                                   std::move(auxiliary));
    // A null from the backend is passed on to the caller and uses up no id.
    return m ? add_matrix(std::move(m)) : nullptr;
}

matrix* parameter_pool::new_matrix_sparse_quantized(int rows, int cols, int block_height, int block_width,
                                                    int block_count, const int* col_index, const int* row_ptr,
                                                    int bits, int shift, const float* scales, const void* weights,
                                                    std::unique_ptr<matrix> auxiliary)
{
    const block_shape shape{rows / block_height, cols / block_width, block_height, block_width, block_count};
    auto m = m_backend->new_matrix_sparse_quantized({bits, shift}, bits / 8, col_index, row_ptr, shape, scales,
                                                    weights, std::move(auxiliary));
    return m ? add_matrix(std::move(m)) : nullptr;
}

matrix* parameter_pool::find_matrix(std::int64_t id) const
{
    auto it = m_matrices.find(id);
    return it == m_matrices.end() ? nullptr : it->second.get();
}

vector* parameter_pool::find_vector(std::int64_t id) const
{
    auto it = m_vectors.find(id);
    return it == m_vectors.end() ? nullptr : it->second.get();
}

// Copies each object with the given function and files it under its old id. The counter is carried
// over as well, so later additions to the copy cannot collide with copied ids. A matrix that the
// target cannot hold ends the whole copy with an exception, and the partial pool is freed.
template <typename Copy>
std::unique_ptr<parameter_pool> parameter_pool::copy_with(hnni::backend* target, Copy copy) const
{
    auto result = std::make_unique<parameter_pool>(target);
    result->m_next_id = m_next_id;
    for (const auto& [id, m] : m_matrices) {
        std::unique_ptr<matrix> c = copy(*m);
        if (!c)
            throw std::invalid_argument(std::string("backend \"") + target->name()
                                        + "\" cannot hold a parameter matrix of this kind");
        c->m_id = id;
        result->m_matrices.emplace(id, std::move(c));
    }
    for (const auto& [id, v] : m_vectors) {
        std::unique_ptr<vector> c = copy(*v);
        c->m_id = id;
        result->m_vectors.emplace(id, std::move(c));
    }
    return result;
}

std::unique_ptr<parameter_pool> parameter_pool::clone_to(hnni::backend* target) const
{
    // The generic lambda serves matrices and vectors alike.
    return copy_with(target, [target](const auto& object) { return object.clone_to(target, true); });
}

std::unique_ptr<parameter_pool> parameter_pool::clone() const
{
    // Stays on the same backend, so each object copies itself without a target.
    return copy_with(m_backend, [](const auto& object) { return object.clone(); });
}

} // namespace hnni
