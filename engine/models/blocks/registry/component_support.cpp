/*
 * Finishes the copy of a component tree and moves frames or single values between callers and
 * modules, leaving ownership with the caller.
 */
#include "engine/models/blocks/registry/component_support.h"

namespace qlslab {

std::unique_ptr<hnni::component> clone_children(const hnni::component& source, std::unique_ptr<hnni::component> copy,
                                                const hnni::parameter_pool* pool)
{
    for (const auto& child : source.m_children)
        copy->m_children.push_back(child ? child->clone(pool) : nullptr);
    copy->configure_children();
    return copy;
}

void forward_frame(hnni::module& m, hnni::sequence& holder, hnni::sequence* out, hnni::vector* in, bool final)
{
    holder.frames.resize(1);
    holder.frames.front().reset(in);
    holder.final = final;
    // The caller still owns in, so this destructor takes it back out of the holder even when
    // forward throws; otherwise the holder would delete it later.
    struct detach {
        hnni::sequence& s;
        ~detach() { (void)s.frames.front().release(); }
    } guard{holder};
    m.forward(out, holder);
}

void copy_elements(const hnni::vector& from, hnni::vector& to, int offset, int n)
{
    for (int i = 0; i < n; ++i)
        to.set(offset + i, from.get(i));
}

} // namespace qlslab
