#include "engine/container/field_arena.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace nofs {

namespace {

constexpr size_t prefix = 16;
// Chunks start small, for reads of a few frames, and double up to the largest.
constexpr size_t first_chunk_bytes = 4 << 10;
constexpr size_t largest_chunk_bytes = 64 << 10;
// Objects still in their chunk are counted down from this bias until the arena leaves the
// chunk and takes away what it did not hand out, so no early delete can free a chunk in use.
constexpr int64_t filling_bias = int64_t { 1 } << 48;

size_t rounded_up(size_t size)
{
    return (size + prefix - 1) / prefix * prefix;
}

} // namespace

struct alignas(16) field_arena::chunk {
    std::atomic<int64_t> live { filling_bias };
};

field_arena::~field_arena()
{
    leave_chunk();
}

void field_arena::leave_chunk()
{
    if (m_chunk == nullptr)
        return;
    if (m_chunk->live.fetch_sub(filling_bias - m_handed_out, std::memory_order_acq_rel) == filling_bias - m_handed_out) {
        m_chunk->~chunk();
        std::free(m_chunk);
    }
    m_chunk = nullptr;
}

void* field_arena::allocate(size_t size)
{
    const size_t needed = prefix + rounded_up(size);
    if (needed > first_chunk_bytes / 4)
        return allocate_alone(size);
    if (m_chunk == nullptr || m_used + needed > m_chunk_bytes) {
        leave_chunk();
        m_chunk_bytes = m_chunk_bytes == 0 ? first_chunk_bytes : std::min(2 * m_chunk_bytes, largest_chunk_bytes);
        void* memory = std::malloc(m_chunk_bytes);
        if (memory == nullptr)
            throw std::bad_alloc();
        m_chunk = new (memory) chunk;
        m_used = sizeof(chunk);
        m_handed_out = 0;
    }
    auto* start = reinterpret_cast<unsigned char*>(m_chunk) + m_used;
    m_used += needed;
    ++m_handed_out;
    *reinterpret_cast<chunk**>(start) = m_chunk;
    return start + prefix;
}

void* field_arena::allocate_alone(size_t size)
{
    auto* start = static_cast<unsigned char*>(std::malloc(prefix + size));
    if (start == nullptr)
        throw std::bad_alloc();
    *reinterpret_cast<chunk**>(start) = nullptr;
    return start + prefix;
}

void field_arena::release(void* object)
{
    if (object == nullptr)
        return;
    auto* start = static_cast<unsigned char*>(object) - prefix;
    chunk* owner = *reinterpret_cast<chunk**>(start);
    if (owner == nullptr) {
        std::free(start);
        return;
    }
    if (owner->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        owner->~chunk();
        std::free(owner);
    }
}

} // namespace nofs
