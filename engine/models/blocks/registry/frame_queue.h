#pragma once
// A first-in first-out queue of owned frames on a ring that stops allocating once it has grown
// to the stream's depth. Reading an empty queue throws hnni::shape_error: a stream whose parts
// disagree on frame counts fails instead of reading past the end. One thread at a time.

#include "engine/inference/component.h"
#include "engine/inference/frame_ring.h"

#include <memory>

namespace qlslab {

class frame_queue {
public:
    std::size_t size() const { return m_ring.size(); }
    bool empty() const { return m_ring.empty(); }

    hnni::vector& front()
    {
        require_frame();
        return *m_ring.front();
    }

    hnni::vector& back()
    {
        require_frame();
        return *m_ring.back();
    }

    void push_back(std::unique_ptr<hnni::vector> frame) { m_ring.push_back(std::move(frame)); }

    std::unique_ptr<hnni::vector> pop_front()
    {
        require_frame();
        return m_ring.pop_front();
    }

    void clear() { m_ring.clear(); }

private:
    void require_frame() const
    {
        if (m_ring.empty())
            throw hnni::shape_error("a stream ran out of queued frames");
    }

    hnni::frame_ring m_ring;
};

} // namespace qlslab
