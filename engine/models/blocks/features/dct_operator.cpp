/*
 * Multiplies a vector by one of two matrices owned by the child components. configure_children
 * binds both matrices and makes the work vector, and both apply methods then share apply_matrix.
 */
#include "engine/models/blocks/features/dct_operator.h"

#include "engine/inference/data_components.h"
#include "engine/inference/sequence_fitting.h"
#include "engine/models/blocks/registry/component_support.h"

namespace qlslab {

dct_operator::~dct_operator() = default;

std::unique_ptr<hnni::component> dct_operator::clone(const hnni::parameter_pool* pool) const
{
    return clone_children(*this, std::make_unique<dct_operator>(clone_backend(pool)), pool);
}

void dct_operator::reset()
{
    // Needs m_first, so configure_children sets the matrix pointers before calling this.
    m_work = m_backend->new_vector(m_first->rows(), false, false);
}

bool dct_operator::configure_children()
{
    auto* first = child_as<hnni::runtime_matrix>(*this, 0);
    auto* second = child_as<hnni::runtime_matrix>(*this, 1);
    if (m_children.size() != 2 || first == nullptr || second == nullptr || !first->m_matrix || !second->m_matrix)
        return false;
    // Borrowed pointers: the children keep ownership and must outlive their use here.
    m_first = first->m_matrix.get();
    m_second = second->m_matrix.get();
    reset();
    return true;
}

void dct_operator::apply(hnni::vector* out, const hnni::vector* in)
{
    apply_matrix(*m_second, out, in);
}

void dct_operator::apply_first_matrix(hnni::vector* out, const hnni::vector* in)
{
    apply_matrix(*m_first, out, in);
}

void dct_operator::apply_matrix(const hnni::matrix& m, hnni::vector* out, const hnni::vector* in)
{
    hnni::require_size(*in, m.cols(), "transform input");
    hnni::require_size(*out, m.rows(), "transform output");
    const hnni::vector* source = in;
    // The product writes out while still reading its source, so in-place calls read from a copy.
    if (out == in) {
        in->copy_to(*m_work);
        source = m_work.get();
    }
    m.mul(*out, *source);
    // An auxiliary matrix adds its own product to the result. It must use the same source, because
    // out already holds the first product.
    if (const hnni::matrix* auxiliary = m.auxiliary())
        auxiliary->mul_add(*out, *source);
}

} // namespace qlslab
