/*
 * Maps enough whole pages for the rounded block plus one more as the guard, and the destructor
 * unmaps both together.
 */
#include "engine/inference/jit/tests/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <new>

namespace hnni::jit::testing {

guarded_buffer::guarded_buffer(std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    m_bytes = (bytes + 63) / 64 * 64;
    const std::size_t usable = (m_bytes + page - 1) / page * page;
    m_mapping_bytes = usable + page;
    m_mapping = mmap(nullptr, m_mapping_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m_mapping == MAP_FAILED)
        throw std::bad_alloc();
    std::byte* guard = static_cast<std::byte*>(m_mapping) + usable;
    mprotect(guard, page, PROT_NONE);
    // With 4096-byte pages, 100 bytes become 128 in an 8192-byte mapping and the block starts at
    // offset 3968, a multiple of 64 like the guard's address.
    m_data = guard - m_bytes;
    std::memset(m_data, 0, m_bytes);
}

guarded_buffer::~guarded_buffer()
{
    munmap(m_mapping, m_mapping_bytes);
}

} // namespace hnni::jit::testing
