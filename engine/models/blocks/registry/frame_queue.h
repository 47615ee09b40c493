#pragma once
// A first-in first-out queue of owned frames kept in a ring, so that a steady stream of
// pushes and pops allocates nothing once the ring has grown to the stream's depth (a deque
// would allocate and free a block every few dozen frames). Reading an empty queue throws
// hnni::shape_error: a stream whose parts disagree on frame counts fails instead of reading
// past the end. One thread at a time.

#include "engine/inference/component.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace qlslab {

class frame_queue {
public:
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    hnni::vector& front() const
    {
        require_frame();
        return *m_ring[m_head];
    }

    hnni::vector& back() const
    {
        require_frame();
        return *m_ring[(m_head + m_count - 1) % m_ring.size()];
    }

    void push_back(std::unique_ptr<hnni::vector> frame)
    {
        if (m_count == m_ring.size())
            grow();
        m_ring[(m_head + m_count) % m_ring.size()] = std::move(frame);
        ++m_count;
    }

    std::unique_ptr<hnni::vector> pop_front()
    {
        require_frame();
        auto frame = std::move(m_ring[m_head]);
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
        return frame;
    }

    void clear()
    {
        while (!empty())
            pop_front();
    }

private:
    void require_frame() const
    {
        if (m_count == 0)
            throw hnni::shape_error("a stream ran out of queued frames");
    }

    void grow()
    {
        std::vector<std::unique_ptr<hnni::vector>> larger(m_ring.empty() ? 8 : m_ring.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i)
            larger[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
        m_ring = std::move(larger);
        m_head = 0;
    }

    std::vector<std::unique_ptr<hnni::vector>> m_ring;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace qlslab
