#pragma once
// Where the field objects of frames decoded together live: carved out of shared chunks instead
// of one heap allocation each. Every field object starts 16 bytes into its allocation, after the
// chunk it came from (null for an allocation of its own), so that deleting it through any owner,
// on any thread, gives back the right memory; a chunk is freed when its last object is deleted
// and its arena has moved on. An arena itself belongs to one thread.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace nofs {

class field_arena {
public:
    field_arena() = default;
    field_arena(const field_arena&) = delete;
    field_arena& operator=(const field_arena&) = delete;
    ~field_arena();

    // Room for an object of `size` bytes, 16-byte aligned.
    void* allocate(size_t size);

    // An object of its own on the heap, and giving back any object made by either.
    static void* allocate_alone(size_t size);
    static void release(void* object);

private:
    struct chunk;
    void leave_chunk();

    chunk* m_chunk = nullptr;
    size_t m_chunk_bytes = 0;
    size_t m_used = 0;
    int64_t m_handed_out = 0;
};

} // namespace nofs
