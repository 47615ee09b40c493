#pragma once
// The JIT backend's vector: a 64-byte aligned float array whose capacity is a whole number of
// 64-byte lines, so kernels may process whole registers past the size. Arithmetic and
// activations run in cached kernels; one thread at a time per vector. Every vector argument
// must come from the same JIT backend.

#include "engine/inference/jit/backend_asmjit.h"

#include <cstdint>

namespace hnni {

class backend_asmjit::vector_impl : public vector {
public:
    vector_impl(backend_asmjit* owner, int size, bool zero);
    ~vector_impl() override;

    std::unique_ptr<vector> clone() const override;
    int size() const override { return m_size; }
    float get(int i) const override { return m_data[i]; }
    void set(int i, float x) override { m_data[i] = x; }
    void set_values(const unsigned char* values) override;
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

    // The integer work buffer of the quantized products (2 × capacity + 128 bytes, so that
    // whole-vector stores may run one vector past the end), made on first use.
    std::int16_t* scratch() const;

    float* m_data = nullptr;
    int m_size = 0;
    int m_capacity_bytes = 0;
    mutable std::int16_t* m_scratch = nullptr;

private:
    backend_impl& impl() const { return static_cast<backend_asmjit*>(m_backend)->impl(); }
    void release_scratch() const;
};

// The JIT vector behind an interface reference (the backend's own vectors only).
inline backend_asmjit::vector_impl& as_jit(vector& v)
{
    return static_cast<backend_asmjit::vector_impl&>(v);
}

inline const backend_asmjit::vector_impl& as_jit(const vector& v)
{
    return static_cast<const backend_asmjit::vector_impl&>(v);
}

} // namespace hnni
