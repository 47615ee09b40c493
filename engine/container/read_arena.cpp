#include "engine/container/read_arena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace nofs {

namespace {

// Chunks small enough for a read of one frame, large enough that a whole table takes few.
constexpr size_t smallest_chunk = 1 << 10;
constexpr size_t largest_chunk = 256 << 10;

} // namespace

struct alignas(8) read_arena::chunk {
    chunk* next;
};

struct alignas(16) read_arena::shared_block {
    shared_block* next;
};

read_arena* read_arena::create(size_t expected_bytes)
{
    // The arena itself sits at the start of its first chunk: one allocation for a short read.
    const size_t head = (sizeof(chunk) + sizeof(read_arena) + 7) & ~size_t { 7 };
    const size_t bytes = head + std::clamp(expected_bytes, smallest_chunk, largest_chunk);
    auto* memory = static_cast<unsigned char*>(std::malloc(bytes));
    if (memory == nullptr)
        throw std::bad_alloc();
    auto* first = new (memory) chunk { nullptr };
    return new (memory + sizeof(chunk)) read_arena(first, memory + head, bytes - head);
}

read_arena::read_arena(chunk* first, unsigned char* next, size_t left)
    : m_next(next)
    , m_left(left)
    , m_chunks(first)
{
}

void* read_arena::allocate_in_new_chunk(size_t needed)
{
    const size_t bytes = sizeof(chunk) + std::max(needed, largest_chunk);
    auto* memory = static_cast<unsigned char*>(std::malloc(bytes));
    if (memory == nullptr)
        throw std::bad_alloc();
    // Kept behind the first chunk, which holds the arena and so is freed last.
    m_chunks->next = new (memory) chunk { m_chunks->next };
    m_next = memory + sizeof(chunk) + needed;
    m_left = bytes - sizeof(chunk) - needed;
    return memory + sizeof(chunk);
}

void* read_arena::allocate_shared(size_t size)
{
    auto* block = static_cast<shared_block*>(std::malloc(sizeof(shared_block) + size));
    if (block == nullptr)
        throw std::bad_alloc();
    block->next = m_shared.load(std::memory_order_relaxed);
    while (!m_shared.compare_exchange_weak(block->next, block, std::memory_order_release, std::memory_order_relaxed)) {
    }
    return block + 1;
}

void read_arena::destroy()
{
    for (shared_block* b = m_shared.load(std::memory_order_acquire); b != nullptr;) {
        shared_block* next = b->next;
        std::free(b);
        b = next;
    }
    chunk* first = m_chunks;
    for (chunk* c = first->next; c != nullptr;) {
        chunk* next = c->next;
        std::free(c);
        c = next;
    }
    this->~read_arena();
    std::free(first);
}

} // namespace nofs
