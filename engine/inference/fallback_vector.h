#pragma once
// The portable backend's vector: a float array (plain heap up to 8 elements, 64-byte aligned
// above) and the 16-bit scratch buffer that quantized products keep in their vectors.

#include "engine/inference/backend_fallback.h"

#include <cstdint>

namespace hnni {

class backend_fallback::vector_impl : public vector {
public:
    vector_impl(backend_fallback* owner, int size, bool zero);
    ~vector_impl() override;

    std::unique_ptr<vector> clone() const override;
    int size() const override { return m_size; }
    float get(int i) const override { return m_data[i]; }
    void set(int i, float x) override { m_data[i] = x; }
    void zero() override;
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

    // The 16-bit scratch buffer of m_size entries, made (or remade after a size change) on
    // first use by a quantized product.
    std::int16_t* scratch16() const;

    float* m_data = nullptr;
    int m_size = 0;
    mutable std::int16_t* m_scratch = nullptr;
    mutable int m_scratch_bits = 0;

private:
    void release_scratch() const;
};

} // namespace hnni
