#pragma once
// The backend built on Eigen: vectors and dense matrices are Eigen objects, block-sparse
// matrices become compressed sparse columns once, element-wise operations use Eigen's
// vectorised expressions. It has no quantized kinds. Objects are used by one thread at a time;
// products only read matrices.

#include "engine/inference/backend.h"

namespace hnni {

class backend_eigen : public backend {
public:
    class vector_impl;
    class matrix_dense_impl;
    class matrix_sparse_impl;

    std::unique_ptr<matrix_dense> new_matrix_dense(int rows, int cols, bool zero, bool parameter) override;
    // Empty: this backend cannot hold quantized weights.
    std::unique_ptr<matrix> new_matrix_dense_quantized(int rows, int cols, quantization q, int element_size,
                                                       const float* scales, const void* weights,
                                                       std::unique_ptr<matrix> auxiliary) override;
    std::unique_ptr<matrix_sparse> new_matrix_sparse(const int* col_index, const int* row_ptr, const float* values,
                                                     block_shape shape) override;
    std::unique_ptr<matrix> new_matrix_sparse_quantized(quantization q, int element_size, const int* col_index,
                                                        const int* row_ptr, block_shape shape, const float* scales,
                                                        const void* weights,
                                                        std::unique_ptr<matrix> auxiliary) override;
    std::unique_ptr<vector> new_vector(int size, bool zero, bool parameter) override;
    const char* name() const override { return "eigen"; }
};

} // namespace hnni
