/*
 * Gives each element-wise function a small class that supplies apply() for a single vector, while
 * activation holds the forward() they share. in_place() tells a caller whether apply() may
 * overwrite its own input, and actv_silu is the class here that answers no.
 */
#pragma once
// Element-wise activation modules, applied frame by frame. Stateless; one thread at a time.

#include "engine/inference/component.h"

namespace hnni {

class activation : public activation_base {
public:
    using activation_base::activation_base;
    void forward(sequence* out, const sequence& in) override;
    // Promises that apply() works when out and in are the same vector. A subclass that reads in
    // again after writing out must override this, as actv_silu does.
    bool in_place() const override { return true; }
};

class actv_relu : public activation {
public:
    using activation::activation;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void apply(vector* out, const vector* in) override { in->relu(*out); }
};

class actv_tanh : public activation {
public:
    using activation::activation;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void apply(vector* out, const vector* in) override { in->tanh(*out); }
};

class actv_sigmoid : public activation {
public:
    using activation::activation;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void apply(vector* out, const vector* in) override { in->sigmoid(*out); }
};

class actv_leakyrelu : public activation {
public:
    actv_leakyrelu(hnni::backend* owner, float slope) : activation(owner), m_slope(slope) {}
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void apply(vector* out, const vector* in) override { in->leaky_relu(*out, m_slope); }
    // Factor for negative inputs: with a slope of 0.1, -2 becomes -0.2, while positive inputs pass
    // unchanged. clone() must hand it on.
    float m_slope;
};

class actv_elu : public activation {
public:
    actv_elu(hnni::backend* owner, float alpha) : activation(owner), m_alpha(alpha) {}
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void apply(vector* out, const vector* in) override { in->elu(*out, m_alpha); }
    // Scales the negative branch alpha × (exp(x) - 1): with alpha 1, -1 becomes about -0.632, and
    // large negative inputs level off at -alpha.
    float m_alpha;
};

class actv_identity : public activation {
public:
    using activation::activation;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    // Leaves the vector alone when out is in, otherwise copies its size and values.
    void apply(vector* out, const vector* in) override;
};

// x × sigmoid(x); writes sigmoid(x) before reading x again, so it cannot run in place.
class actv_silu : public activation {
public:
    using activation::activation;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    void apply(vector* out, const vector* in) override;
    bool in_place() const override { return false; }
};

} // namespace hnni
