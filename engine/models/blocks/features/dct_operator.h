#pragma once
// Two fixed transform matrices from the model file, applied to one vector, in place when the
// caller wishes. In-place application goes through a work vector, so one thread at a time.

#include "engine/inference/component.h"

#include <memory>

namespace qlslab {

class dct_operator : public hnni::component {
public:
    using hnni::component::component;
    ~dct_operator() override;

    std::unique_ptr<hnni::component> clone(const hnni::parameter_pool* pool) const override;
    // Remakes the work vector; the children are not reset.
    void reset() override;
    // Exactly two run-time matrices.
    bool configure_children() override;

    // out = second × in; out may be in and must already hold the matrix's rows.
    void apply(hnni::vector* out, const hnni::vector* in);
    void apply_first_matrix(hnni::vector* out, const hnni::vector* in);

    hnni::matrix* m_first = nullptr;
    hnni::matrix* m_second = nullptr;
    std::unique_ptr<hnni::vector> m_work;

private:
    void apply_matrix(const hnni::matrix& m, hnni::vector* out, const hnni::vector* in);
};

} // namespace qlslab
