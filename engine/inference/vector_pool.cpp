/*
 * Keeps returned vectors on a stack: acquire() pops the newest or has the maker build one, and
 * release() pushes until the limit.
 */
#include "engine/inference/vector_pool.h"

namespace hnni {

// A negative max_spare wraps to a huge unsigned limit, -1 to 2^64 - 1, so it bounds nothing in
// practice.
vector_pool::vector_pool(int size, int max_spare, int reserve)
    : m_max_spare(static_cast<std::uint64_t>(static_cast<std::int64_t>(max_spare)))
    , m_size(size)
{
    if (reserve > 0)
        m_spare.reserve(static_cast<std::size_t>(reserve));
}

std::unique_ptr<vector> vector_pool::acquire(backend* maker)
{
    if (auto v = take_last())
        return v;
    return maker->new_vector(static_cast<int>(m_size), false, false);
}

std::unique_ptr<vector> vector_pool::take_last()
{
    if (m_spare.empty())
        return nullptr;
    auto v = std::move(m_spare.back());
    m_spare.pop_back();
    return v;
}

void vector_pool::release(std::unique_ptr<vector>& v)
{
    if (m_max_spare != 0 && m_spare.size() >= m_max_spare)
        return;
    m_spare.push_back(std::move(v));
}

} // namespace hnni
