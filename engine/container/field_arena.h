#pragma once
// Where the field objects of frames decoded together live: carved out of shared chunks instead
// of one heap allocation each. Every field object starts 16 bytes into its allocation, after the
// chunk it came from (null for an allocation of its own), so that deleting it through any owner,
// on any thread, gives back the right memory; a chunk is freed when its last object is deleted
// and its arena has moved on. An arena itself belongs to one thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// Allocates from an arena when given one, from the heap otherwise. Any of these allocators gives
// back memory from any other, so they all compare equal: a container filled from an arena hands
// its storage to one that allocates from the heap, and no arena pointer outlives its read.
template <typename T>
class arena_allocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    arena_allocator() = default;
    explicit arena_allocator(field_arena* arena) : m_arena(arena) {}
    template <typename U>
    arena_allocator(const arena_allocator<U>& other) : m_arena(other.arena()) {}

    T* allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        return static_cast<T*>(m_arena != nullptr ? m_arena->allocate(bytes) : field_arena::allocate_alone(bytes));
    }
    void deallocate(T* memory, size_t) { field_arena::release(memory); }
    arena_allocator select_on_container_copy_construction() const { return {}; }

    field_arena* arena() const { return m_arena; }
    friend bool operator==(const arena_allocator&, const arena_allocator&) { return true; }

private:
    field_arena* m_arena = nullptr;
};

} // namespace nofs
