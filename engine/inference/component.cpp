/*
 * Supplies the default behaviour of a component tree: reset and child cloning walk the children in
 * order and allow for null slots, while the base clone returns null and the base forward produces
 * no frames.
 */
#include "engine/inference/component.h"

#include "engine/inference/parameter_pool.h"

namespace hnni {

component::~component()
{
    for (auto& child : m_children)
        child.reset();
}

std::unique_ptr<component> component::clone(const parameter_pool*) const
{
    return nullptr;
}

void component::reset()
{
    for (auto& child : m_children)
        if (child)
            child->reset();
}

bool component::configure_children()
{
    return true;
}

hnni::backend* component::clone_backend(const parameter_pool* pool) const
{
    return pool ? pool->backend() : m_backend;
}

void component::clone_children_into(component& copy, const parameter_pool* pool) const
{
    for (const auto& child : m_children)
        copy.m_children.push_back(child ? child->clone(pool) : nullptr);
}

void module::forward(sequence*, const sequence&)
{
}

void module::forward_one(sequence* out, vector* in, bool final)
{
    // The guard below is declared after this sequence and so destroyed before it: the borrowed
    // pointer is released before the sequence could delete it, even when forward throws.
    sequence single;
    single.frames.emplace_back(in);
    single.final = final;
    // The caller keeps its vector whatever forward does.
    struct detach {
        sequence& s;
        ~detach() { (void)s.frames.front().release(); }
    } guard{single};
    forward(out, single);
}

} // namespace hnni
