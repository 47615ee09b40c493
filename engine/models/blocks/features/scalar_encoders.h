#pragma once
// Scalar-to-vector codes a network takes as input: the cyclical raised-cosine code of any
// width and the fixed 3-value coarse code; plus mu-law companding between samples and class
// values. Stateless after loading; one thread at a time per object.

#include "engine/inference/component.h"

#include <memory>
#include <vector>

namespace qlslab {

class scalar_encoder : public hnni::component {
public:
    using hnni::component::component;
    // Writes the code of x into out, which the caller sized to output_size().
    virtual void encode(std::vector<float>& out, float x) const = 0;
    virtual int output_size() const = 0;
};

class cyclical_scalar_encoder : public scalar_encoder {
public:
    cyclical_scalar_encoder(hnni::backend* owner, int size) : scalar_encoder(owner), m_size(size) {}
    // Payload: one i32, the code width, which may not be negative.
    static std::unique_ptr<hnni::component> create(hnni::backend* owner, const unsigned char* data, int size);

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    void encode(std::vector<float>& out, float x) const override;
    int output_size() const override { return m_size; }

    int m_size;
};

class coarse_scalar_encoder : public scalar_encoder {
public:
    using scalar_encoder::scalar_encoder;
    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Writes the first three values of out.
    void encode(std::vector<float>& out, float x) const override;
    int output_size() const override { return 3; }
};

// Fills every element of out: value i has phase offset (1 - i) / n of one period.
void cyclical_encoding(std::vector<float>& out, float phase);
// Sample in [-1, 1] to a class value in [0.5, q - 0.5].
float mulaw_compress(int q, float x);
// Class value to a sample: class 0 gives -1, class q - 1 gives +1.
float mulaw_expand(int q, float c);

} // namespace qlslab
