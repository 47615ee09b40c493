#pragma once
// The abstract element types of the inference engine: a backend makes vectors and matrices,
// components compute only through their virtual operations. No operation checks sizes or
// indices; callers guarantee them. One thread at a time per object; a backend's random engine
// is shared by everything it made.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hnni {

class vector;
class matrix;
class matrix_dense;
class matrix_sparse;

// Block compressed rows: the matrix has block_rows × block_height rows and
// block_cols × block_width columns, of which block_count blocks are stored.
struct block_shape {
    int block_rows;
    int block_cols;
    int block_height;
    int block_width;
    int block_count;
};

// block_height × block_width × block_count, the stored scalar values; throws std::length_error
// when that count does not fit an int.
int stored_count_of(const block_shape& shape);

// Symmetric integer weights of `bits` bits; inputs get `shift` fraction bits when they are
// turned into 16-bit integers for a product.
struct quantization {
    int bits;
    int shift;
};

class backend {
public:
    virtual ~backend() = default;

    // Dense matrices are column-major. `parameter` marks long-lived model parameters, which a
    // backend may store in reduced precision; run-time buffers pass false.
    virtual std::unique_ptr<matrix_dense> new_matrix_dense(int rows, int cols, bool zero, bool parameter) = 0;
    // A dense parameter matrix of rows × cols little-endian floats row by row (see
    // matrix_dense::set_rows); a backend may lay them out without clearing its storage first.
    virtual std::unique_ptr<matrix_dense> new_matrix_dense_from_rows(int rows, int cols, const unsigned char* values);
    // Weights are column-major integers of element_size bytes, one scale per row. Returns an
    // empty pointer on a backend without quantized kinds.
    virtual std::unique_ptr<matrix> new_matrix_dense_quantized(int rows, int cols, quantization q, int element_size,
                                                               const float* scales, const void* weights,
                                                               std::unique_ptr<matrix> auxiliary) = 0;
    virtual std::unique_ptr<matrix_sparse> new_matrix_sparse(const int* col_index, const int* row_ptr,
                                                             const float* values, block_shape shape) = 0;
    virtual std::unique_ptr<matrix> new_matrix_sparse_quantized(quantization q, int element_size, const int* col_index,
                                                                const int* row_ptr, block_shape shape,
                                                                const float* scales, const void* weights,
                                                                std::unique_ptr<matrix> auxiliary) = 0;
    virtual std::unique_ptr<vector> new_vector(int size, bool zero, bool parameter) = 0;
    // How this backend lays out dense parameter matrices, for caches of their storage; empty
    // when it keeps none that another could read.
    virtual std::string parameter_layout() const { return {}; }
    // A dense parameter matrix that reads its elements from `stored`, laid out as storage() of a
    // like matrix of this backend (the memory must outlive it and stay 64-byte aligned); null
    // when the size or alignment does not fit or the backend has no such matrices.
    virtual std::unique_ptr<matrix_dense> new_matrix_dense_over(int rows, int cols, unsigned char* stored,
                                                                std::size_t size);
    // The random engine restarts at s mod (2^31 - 1), or at 1 when that is 0.
    virtual void seed(unsigned int s);
    virtual const char* name() const = 0;

    // State of the minimal-standard engine shared by every random fill of this backend. Each
    // backend (each loaded model) keeps its own rather than drawing from one process-wide
    // sequence, on purpose: what one model or engine draws never depends on what another thread
    // drew before, so renders repeat exactly.
    std::uint64_t m_rng = 1;
};

class vector {
public:
    explicit vector(hnni::backend* owner) : m_backend(owner) {}
    virtual ~vector() = default;
    vector(const vector&) = delete;
    vector& operator=(const vector&) = delete;

    virtual std::unique_ptr<vector> clone() const = 0;
    virtual std::unique_ptr<vector> clone_to(hnni::backend* target, bool parameter) const;
    virtual std::vector<float> to_floats() const;
    virtual int size() const = 0;
    virtual float get(int i) const = 0;
    virtual void set(int i, float x) = 0;
    // Every element from size() little-endian floats of a model image, in one pass.
    virtual void set_values(const unsigned char* values);
    virtual void zero() = 0;
    virtual void fill_uniform(float lo, float hi) = 0;
    virtual void fill_normal(float mean, float stddev) = 0;
    // dst takes this vector's size and values.
    virtual void copy_to(vector& dst) const = 0;
    virtual void add_to(vector& dst) const = 0;
    virtual void add(vector& out, const vector& other) const = 0;
    virtual void mul_to(vector& dst) const = 0;
    virtual void mul(vector& out, const vector& other) const = 0;
    virtual void scale(vector& out, float a) const = 0;
    virtual void scale_add_to(vector& out, float a) const = 0;
    // Part k receives the next parts[k]->size() elements, starting at element 0.
    virtual void split(std::vector<vector*>& parts) const = 0;
    virtual void relu(vector& out) const = 0;
    virtual void tanh(vector& out) const = 0;
    virtual void sigmoid(vector& out) const = 0;
    virtual void leaky_relu(vector& out, float slope) const = 0;
    virtual void elu(vector& out, float alpha) const = 0;
    virtual void softmax(vector& out) const = 0;
    // Softmax, then entries below ratio × the largest are zeroed; returns the sum kept.
    virtual float softmax_pruned(vector& out, float ratio) const = 0;
    virtual void one_minus(vector& out) const = 0;
    hnni::backend* backend() const { return m_backend; }

    // Registration number in a parameter pool; -1 outside one.
    std::int64_t m_id = -1;

protected:
    hnni::backend* m_backend;
};

class matrix {
public:
    explicit matrix(hnni::backend* owner) : m_backend(owner) {}
    virtual ~matrix() = default;
    matrix(const matrix&) = delete;
    matrix& operator=(const matrix&) = delete;

    virtual std::unique_ptr<matrix> clone() const = 0;
    virtual std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const = 0;
    virtual int rows() const = 0;
    virtual int cols() const = 0;
    hnni::backend* backend() const { return m_backend; }
    // The float correction a quantized matrix carries; its products do not apply it.
    virtual matrix* auxiliary() const { return nullptr; }
    // y = M x and y = y + M x; y and x must be different vectors.
    virtual void mul(vector& y, const vector& x) const = 0;
    virtual void mul_add(vector& y, const vector& x) const = 0;

    std::int64_t m_id = -1;

protected:
    hnni::backend* m_backend;
};

class matrix_dense : public matrix {
public:
    using matrix::matrix;
    std::unique_ptr<matrix> clone_to(hnni::backend* target, bool parameter) const override;
    virtual float get(int i, int j) const = 0;
    virtual void set(int i, int j, float x) = 0;
    // Every element, from rows × cols little-endian floats row by row, as a model image holds
    // its weights (at any alignment): stored in one pass.
    virtual void set_rows(const unsigned char* values);
    virtual void zero() = 0;
    virtual void fill_uniform(float lo, float hi) = 0;
    virtual void fill_normal(float mean, float stddev) = 0;
    virtual void row(vector& out, int i) const;
    virtual void column(vector& out, int j) const;
    // The elements as the backend stores them, padding included; empty when not one block.
    virtual std::span<const unsigned char> storage() const { return {}; }
};

class matrix_sparse : public matrix {
public:
    using matrix::matrix;
    virtual int stored_count() const = 0;
    virtual std::unique_ptr<matrix_dense> to_dense() const = 0;
};

} // namespace hnni
