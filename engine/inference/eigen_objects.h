/*
 * Three classes put Eigen storage behind the backend's abstract interface. The storage members are
 * public so that the backend's own code can work on whole Eigen expressions, while get and set
 * serve single elements. Sizes are read from the Eigen object in the vector and dense classes, but
 * from the block shape in the sparse one.
 */
#pragma once
// The Eigen backend's vector and matrix classes. Outputs of element-wise operations and
// products take the size of their result.

#include "engine/inference/backend_eigen.h"

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include <vector>

namespace hnni {

class backend_eigen::vector_impl : public vector {
public:
    vector_impl(backend_eigen* owner, Eigen::Index size, bool zero);

    std::unique_ptr<vector> clone() const override;
    int size() const override { return static_cast<int>(m_values.size()); }
    // i must lie in 0 to size() - 1: Eigen checks it by assertion only, which NDEBUG turns off.
    float get(int i) const override { return m_values[i]; }
    void set(int i, float x) override { m_values[i] = x; }
    void zero() override { m_values.setZero(); }
    void fill_uniform(float lo, float hi) override;
    void fill_normal(float mean, float stddev) override;
    void copy_to(vector& dst) const override;
    void add_to(vector& dst) const override;
    void add(vector& out, const vector& other) const override;
    void mul_to(vector& dst) const override;
    void mul(vector& out, const vector& other) const override;
    void scale(vector& out, float a) const override;
    void scale_add_to(vector& out, float a) const override;
    void split(std::vector<vector*>& parts) const override;
    void relu(vector& out) const override;
    void tanh(vector& out) const override;
    void sigmoid(vector& out) const override;
    void leaky_relu(vector& out, float slope) const override;
    void elu(vector& out, float alpha) const override;
    void softmax(vector& out) const override;
    float softmax_pruned(vector& out, float ratio) const override;
    void one_minus(vector& out) const override;

    // The size lives here alone, so assigning a vector of another length also changes size().
    Eigen::VectorXf m_values;
};

class backend_eigen::matrix_dense_impl : public matrix_dense {
public:
    matrix_dense_impl(backend_eigen* owner, int rows, int cols, bool zero);

    std::unique_ptr<matrix> clone() const override;
    int rows() const override { return static_cast<int>(m_values.rows()); }
    int cols() const override { return static_cast<int>(m_values.cols()); }
    void mul(vector& y, const vector& x) const override;
    void mul_add(vector& y, const vector& x) const override;
    float get(int i, int j) const override { return m_values(i, j); }
    void set(int i, int j, float x) override { m_values(i, j) = x; }
    void zero() override { m_values.setZero(); }
    void fill_uniform(float lo, float hi) override;
    void fill_normal(float mean, float stddev) override;

    // Eigen stores this column by column: with 3 rows, element (1, 2) is at position 1 + 2 * 3 =
    // 7.
    Eigen::MatrixXf m_values;
};

// Holds one matrix in two forms that must agree: the block layout as given, and m_sparse with
// single elements. The constructor fills both, and clone_to looks up positions from the first in
// the second.
class backend_eigen::matrix_sparse_impl : public matrix_sparse {
public:
    matrix_sparse_impl(backend_eigen* owner, const int* col_index, const int* row_ptr, const float* values,
                       block_shape shape);
    matrix_sparse_impl(const matrix_sparse_impl& other);

    std::unique_ptr<matrix> clone() const override;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    int rows() const override { return m_shape.block_rows * m_shape.block_height; }
    int cols() const override { return m_shape.block_cols * m_shape.block_width; }
    void mul(vector& y, const vector& x) const override;
    void mul_add(vector& y, const vector& x) const override;
    int stored_count() const override;
    std::unique_ptr<matrix_dense> to_dense() const override;

    // Has to stay declared before m_sparse: members are initialised in declaration order, and the
    // size of m_sparse comes from rows() and cols(), which read this shape.
    block_shape m_shape;
    // One block column per stored block: index 2 with blocks 4 wide covers columns 8 to 11.
    std::vector<int> m_col_index;
    // Has block_rows + 1 entries: {0, 2, 2, 3} gives blocks 0 and 1 to the first block row, none
    // to the second and block 2 to the third.
    std::vector<int> m_row_ptr;
    Eigen::SparseMatrix<float, Eigen::ColMajor, int> m_sparse;

private:
    // Returns a new vector of rows() elements, which mul stores and mul_add adds.
    Eigen::VectorXf product(const vector& x) const;
};

} // namespace hnni
