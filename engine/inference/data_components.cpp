/*
 * Wraps matrices and vectors as tree nodes and decides what cloning means for them. comp_matrix
 * and comp_vector hold borrowed pointers: a clone without a pool points at the same object, and
 * one with a pool looks up the same m_id there, throwing when it is absent. runtime_matrix owns
 * its matrix and therefore duplicates it, while list and none_type only clone their children.
 */
#include "engine/inference/data_components.h"

#include "engine/inference/parameter_pool.h"

#include <stdexcept>
#include <string>

namespace hnni {

namespace {

template <typename Found>
Found* require_parameter(Found* found, std::int64_t id)
{
    if (found == nullptr)
        throw std::invalid_argument("parameter " + std::to_string(id) + " is missing from the pool");
    return found;
}

} // namespace

comp_matrix::comp_matrix(matrix* m)
    : component(m->backend())
    , m_matrix(m)
{
}

std::unique_ptr<component> comp_matrix::clone(const parameter_pool* pool) const
{
    matrix* m = pool ? require_parameter(pool->find_matrix(m_matrix->m_id), m_matrix->m_id) : m_matrix;
    return std::make_unique<comp_matrix>(m);
}

comp_vector::comp_vector(vector* v)
    : component(v->backend())
    , m_vector(v)
{
}

std::unique_ptr<component> comp_vector::clone(const parameter_pool* pool) const
{
    vector* v = pool ? require_parameter(pool->find_vector(m_vector->m_id), m_vector->m_id) : m_vector;
    return std::make_unique<comp_vector>(v);
}

// The base is initialised before the member, so the backend is read from m before the move empties
// it; m must not be null.
runtime_matrix::runtime_matrix(std::unique_ptr<matrix> m)
    : component(m->backend())
    , m_matrix(std::move(m))
{
}

runtime_matrix::~runtime_matrix()
{
    m_matrix.reset();
}

std::unique_ptr<component> runtime_matrix::clone(const parameter_pool* pool) const
{
    auto copy = pool ? m_matrix->clone_to(pool->backend(), false) : m_matrix->clone();
    if (!copy)
        throw std::invalid_argument("the target backend cannot hold this run-time matrix");
    return std::make_unique<runtime_matrix>(std::move(copy));
}

std::unique_ptr<component> list::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<list>(clone_backend(pool));
    clone_children_into(*copy, pool);
    return copy;
}

std::unique_ptr<component> none_type::clone(const parameter_pool* pool) const
{
    auto copy = std::make_unique<none_type>(clone_backend(pool));
    clone_children_into(*copy, pool);
    return copy;
}

// A null child gives null as well, because dynamic_cast passes null through; so does a
// runtime_matrix, which is a different type.
matrix* child_matrix(const component* child)
{
    auto* data = dynamic_cast<const comp_matrix*>(child);
    return data ? data->m_matrix : nullptr;
}

vector* child_vector(const component* child)
{
    auto* data = dynamic_cast<const comp_vector*>(child);
    return data ? data->m_vector : nullptr;
}

} // namespace hnni
