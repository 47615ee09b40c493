#pragma once
// Owns the parameter matrices and vectors of loaded models and numbers them, so that a model
// cloned onto another backend finds each parameter again by its number. Filled by one thread;
// lookups after loading only read. Outlives every component that refers to its objects.

#include "engine/inference/backend.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace hnni {

class matrix_dense;
class matrix_sparse;
class weight_cache;

class parameter_pool {
public:
    explicit parameter_pool(hnni::backend* owner);
    ~parameter_pool();
    parameter_pool(const parameter_pool&) = delete;
    parameter_pool& operator=(const parameter_pool&) = delete;

    hnni::backend* backend() const { return m_backend; }

    matrix* add_matrix(std::unique_ptr<matrix> m);
    vector* add_vector(std::unique_ptr<vector> v);

    matrix_dense* new_matrix_dense(int rows, int cols, bool zero);
    // A parameter matrix holding rows × cols row-major little-endian floats of a model image:
    // taken from the weight cache when one is set and holds it, laid out otherwise.
    matrix_dense* new_matrix_dense_from_rows(int rows, int cols, const unsigned char* values);
    // A parameter matrix of a model structure, which holds its shape alone: taken from the weight
    // cache serving that structure, or null.
    matrix_dense* new_matrix_dense_of_shape(int rows, int cols);
    // Dense parameter matrices made from model images afterwards go through cache, which must
    // outlive the pool; null stops that.
    void set_weight_cache(weight_cache* cache) { m_weight_cache = cache; }
    vector* new_vector(int size, bool zero);
    matrix_sparse* new_matrix_sparse(int rows, int cols, int block_height, int block_width, int block_count,
                                     const int* col_index, const int* row_ptr, const float* values);
    // Null when the backend has no quantized kinds.
    matrix* new_matrix_dense_quantized(int rows, int cols, int bits, int shift, const float* scales,
                                       const void* weights, std::unique_ptr<matrix> auxiliary);
    matrix* new_matrix_sparse_quantized(int rows, int cols, int block_height, int block_width, int block_count,
                                        const int* col_index, const int* row_ptr, int bits, int shift,
                                        const float* scales, const void* weights, std::unique_ptr<matrix> auxiliary);

    matrix* find_matrix(std::int64_t id) const;
    vector* find_vector(std::int64_t id) const;
    std::size_t matrix_count() const { return m_matrices.size(); }
    std::size_t vector_count() const { return m_vectors.size(); }

    // Copies every object onto target under its own number. Throws std::invalid_argument when
    // target cannot hold one of them (quantized matrices on a backend without such kinds).
    std::unique_ptr<parameter_pool> clone_to(hnni::backend* target) const;
    std::unique_ptr<parameter_pool> clone() const;

private:
    template <typename Copy>
    std::unique_ptr<parameter_pool> copy_with(hnni::backend* target, Copy copy) const;

    std::int64_t m_next_id = 0;
    hnni::backend* m_backend;
    weight_cache* m_weight_cache = nullptr;
    std::unordered_map<std::int64_t, std::unique_ptr<matrix>> m_matrices;
    std::unordered_map<std::int64_t, std::unique_ptr<vector>> m_vectors;
};

} // namespace hnni
