#pragma once
// Memory for the frames decoded by one read: their field lists, field objects and values, carved
// out of a few large chunks and freed all at once when the last frame that uses them is gone.
// One thread fills an arena; the frames holding it may then be used and released on any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nofs {

class read_arena {
public:
    // A new arena, held once by the caller; its first chunk takes about `expected_bytes`.
    static read_arena* create(size_t expected_bytes);

    read_arena(const read_arena&) = delete;
    read_arena& operator=(const read_arena&) = delete;

    // Room for `size` bytes, 8-byte aligned.
    void* allocate(size_t size)
    {
        const size_t needed = (size + 7) & ~size_t { 7 };
        if (needed > m_left)
            return allocate_in_new_chunk(needed);
        void* start = m_next;
        m_next += needed;
        m_left -= needed;
        return start;
    }

    // Room for `size` bytes that any thread may ask for while frames of the read are alive,
    // freed with the arena; for values set on a decoded frame after the read.
    void* allocate_shared(size_t size);

    void hold() { m_holders.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }

    // Lets go of the caller's hold when it leaves scope.
    struct hold_for_scope {
        read_arena& arena;
        ~hold_for_scope() { arena.release(); }
    };

private:
    struct chunk;
    struct shared_block;
    read_arena(chunk* first, unsigned char* next, size_t left);
    void* allocate_in_new_chunk(size_t needed);
    void destroy();

    unsigned char* m_next;
    size_t m_left;
    chunk* m_chunks;
    std::atomic<shared_block*> m_shared { nullptr };
    std::atomic<int64_t> m_holders { 1 };
};

} // namespace nofs
