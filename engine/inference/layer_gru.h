#pragma once
// Gated recurrent layers: a GRU cell whose hidden state carries over between chunks, and a
// bidirectional GRU that buffers a whole sequence and answers on its final chunk. One thread
// at a time (a cell's step uses the cell's own work vectors).

#include "engine/inference/component.h"

#include <deque>

namespace hnni {

class layer_grucell : public module {
public:
    using module::module;
    // A fresh cell with normal parameters, registered in pool.
    layer_grucell(parameter_pool& pool, int inputs, int hidden);

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void reset() override;
    // Twelve children: (W_r, b_r, W_z, b_z, W_n, b_n, U_r, c_r, U_z, c_z, U_n, c_n), matrices
    // hidden × input or hidden × hidden and vectors of hidden size.
    bool configure_children() override;
    void forward(sequence* out, const sequence& in) override;
    bool in_place() const override { return input_size() == hidden_size(); }

    // Advances h by one step with input x; h and x may be the same vector.
    void step(vector* h, const vector* x);
    int input_size() const { return m_w_r->cols(); }
    int hidden_size() const { return m_w_r->rows(); }

    matrix* m_w_r = nullptr;
    vector* m_b_r = nullptr;
    matrix* m_w_z = nullptr;
    vector* m_b_z = nullptr;
    matrix* m_w_n = nullptr;
    vector* m_b_n = nullptr;
    matrix* m_u_r = nullptr;
    vector* m_c_r = nullptr;
    matrix* m_u_z = nullptr;
    vector* m_c_z = nullptr;
    matrix* m_u_n = nullptr;
    vector* m_c_n = nullptr;

    std::unique_ptr<vector> m_h;
    std::unique_ptr<vector> m_r;
    std::unique_ptr<vector> m_z;
    std::unique_ptr<vector> m_n;
    std::unique_ptr<vector> m_bias_r; // b_r + c_r
    std::unique_ptr<vector> m_bias_z; // b_z + c_z
};

class layer_bigru : public module {
public:
    using module::module;

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void reset() override;
    // Two GRU cells of one input size: forward, then backward.
    bool configure_children() override;
    // Frames accumulate until the final chunk; output frame t is [forward state after frames
    // 0..t ; backward state after frames T-1..t].
    void forward(sequence* out, const sequence& in) override;

    int input_size() const { return m_forward->input_size(); }
    int output_size() const { return m_forward->hidden_size() + m_backward->hidden_size(); }

    layer_grucell* m_forward = nullptr;
    layer_grucell* m_backward = nullptr;
    std::deque<std::unique_ptr<vector>> m_buffer;
    std::unique_ptr<vector> m_h_f;
    std::unique_ptr<vector> m_h_b;
};

} // namespace hnni
