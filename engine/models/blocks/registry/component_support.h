#pragma once
// Helpers every zoo component shares: the second half of clone, typed access to children,
// and forwarding one frame through a module without allocating a sequence per call.

#include "engine/inference/component.h"

#include <cstddef>
#include <memory>

namespace qlslab {

// Clones every child of source with the same pool into copy, in order, runs the copy's
// configure_children and returns the copy whatever that answers.
std::unique_ptr<hnni::component> clone_children(const hnni::component& source, std::unique_ptr<hnni::component> copy,
                                                const hnni::parameter_pool* pool);

// Child i of parent as T, or null when it is missing or of another type.
template <typename T>
T* child_as(const hnni::component& parent, std::size_t i)
{
    if (i >= parent.m_children.size())
        return nullptr;
    return dynamic_cast<T*>(parent.m_children[i].get());
}

// Appends every child of group as T to out; false when one is missing or of another type.
template <typename T, typename List>
bool collect_children(const hnni::component& group, List& out)
{
    for (const auto& entry : group.m_children) {
        auto* typed = dynamic_cast<T*>(entry.get());
        if (typed == nullptr)
            return false;
        out.push_back(typed);
    }
    return true;
}

// Runs m's forward on one frame the caller keeps, through a holder sequence whose frame list is
// reused from call to call, so that a steady stream allocates nothing here.
void forward_frame(hnni::module& m, hnni::sequence& holder, hnni::sequence* out, hnni::vector* in, bool final);

// Copies n elements of from (starting at 0) into to starting at offset, element by element.
void copy_elements(const hnni::vector& from, hnni::vector& to, int offset, int n);

} // namespace qlslab
