#pragma once
// Layer normalisation: per frame (1-D), or over all frames of one call together (2-D), with an
// optional learned scale and shift. Stateless; one thread at a time.

#include "engine/inference/component.h"

namespace hnni {

class matrix_dense;

class layer_norm_1d : public module {
public:
    layer_norm_1d(hnni::backend* owner, float eps, bool affine) : module(owner), m_eps(eps), m_affine(affine) {}

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    bool configure_children() override;
    void forward(sequence* out, const sequence& in) override;

    vector* m_gamma = nullptr;
    vector* m_beta = nullptr;
    float m_eps;
    bool m_affine;
};

class layer_norm_2d : public module {
public:
    layer_norm_2d(hnni::backend* owner, float eps, bool affine) : module(owner), m_eps(eps), m_affine(affine) {}

    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    bool configure_children() override;
    // Throws shape_error for a chunk with more frames than the learned matrices have rows.
    void forward(sequence* out, const sequence& in) override;

    matrix_dense* m_gamma = nullptr;
    matrix_dense* m_beta = nullptr;
    float m_eps;
    bool m_affine;
};

} // namespace hnni
