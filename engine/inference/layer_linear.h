#pragma once
// Per-frame affine layers: the dense map W x + b, the element-wise map s ⊙ x + b, and the
// embedding table lookup. Parameters belong to data children; one thread at a time.

#include "engine/inference/component.h"

namespace hnni {

class matrix_dense;

class layer_linear : public module {
public:
    using module::module;
    // A fresh layer with normal weights of deviation 1 / sqrt(inputs), registered in pool.
    layer_linear(parameter_pool& pool, int inputs, int outputs, bool bias);

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    bool configure_children() override;
    void forward(sequence* out, const sequence& in) override;

    // out = W in + b, or out += W in + b; out must not be in.
    void apply(vector* out, const vector* in, bool accumulate) const;
    int input_size() const { return m_weight->cols(); }
    int output_size() const { return m_weight->rows(); }

    matrix* m_weight = nullptr;
    vector* m_bias = nullptr;
};

class layer_scaling : public module {
public:
    using module::module;

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    bool configure_children() override;
    void forward(sequence* out, const sequence& in) override;

    // out = s ⊙ in + b; out may be in.
    void apply(vector* out, const vector* in) const;

    vector* m_scale = nullptr;
    vector* m_bias = nullptr;
};

class layer_embedding : public module {
public:
    using module::module;

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void reset() override;
    bool configure_children() override;
    // Each input element is an index; the output frame concatenates their embeddings.
    void forward(sequence* out, const sequence& in) override;

    void lookup(vector* out, int index) const;
    int count() const;
    int dim() const;

    matrix_dense* m_table = nullptr;
    std::unique_ptr<vector> m_scratch;
};

// The table column an index carried as a float selects: rounded half away from zero and kept
// inside [0, count - 1] (NaN selects 0).
int embedding_index(float x, int count);

} // namespace hnni
