#pragma once
// The components that carry a model's data and structure and compute nothing: parameter
// matrices and vectors living in the pool, a matrix of its own outside the pool, a plain list
// of children, and the placeholder of an absent optional child.

#include "engine/inference/component.h"

namespace hnni {

class comp_matrix : public component {
public:
    explicit comp_matrix(matrix* m);
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    matrix* m_matrix; // owned by the parameter pool
};

class comp_vector : public component {
public:
    explicit comp_vector(vector* v);
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    vector* m_vector; // owned by the parameter pool
};

class runtime_matrix : public component {
public:
    explicit runtime_matrix(std::unique_ptr<matrix> m);
    ~runtime_matrix() override;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
    std::unique_ptr<matrix> m_matrix;
};

class list : public component {
public:
    using component::component;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
};

class none_type : public component {
public:
    using component::component;
    std::unique_ptr<component> clone(const parameter_pool* pool) const override;
};

// The matrix or vector a data child carries, or null when the child is of another kind.
matrix* child_matrix(const component* child);
vector* child_vector(const component* child);

} // namespace hnni
