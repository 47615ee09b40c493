#pragma once
// Moving frames between the sequences modules write, the queues that hold them until their time
// step is complete, and the pools that recycle them, so that streaming allocates nothing.

#include "engine/inference/component.h"
#include "engine/inference/vector_pool.h"
#include "engine/models/blocks/registry/frame_queue.h"

namespace qlslab {

// Spare frames a block's pool keeps, and the room it reserves.
constexpr int spare_frames = 128;

// Pads s with pool frames until it holds at least count frames, for a module to write into.
inline void fill_from_pool(hnni::sequence& s, hnni::vector_pool& pool, std::size_t count, hnni::backend* maker)
{
    while (s.frames.size() < count)
        s.frames.push_back(pool.acquire(maker));
}

// Moves every frame of s to the back of queue; s is left empty and not final.
inline void move_into(hnni::sequence& s, frame_queue& queue)
{
    for (auto& frame : s.frames)
        queue.push_back(std::move(frame));
    s.frames.clear();
    s.final = false;
}

// Gives the front frame back to the pool.
inline void release_front(frame_queue& queue, hnni::vector_pool& pool)
{
    auto frame = queue.pop_front();
    pool.release(frame);
}

// Gives every queued frame back to the pool.
inline void clear_stream(frame_queue& queue, hnni::vector_pool& pool)
{
    while (!queue.empty())
        release_front(queue, pool);
}

} // namespace qlslab
