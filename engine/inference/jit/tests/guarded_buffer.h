#pragma once
// Test storage laid out like the backend's: a 64-byte aligned block whose byte size is
// rounded up to whole 64-byte lines, placed so that it ends right at an inaccessible page.
// Generated code that reads or writes one byte past the block faults, which the sanitizers
// cannot see for machine code made at run time.

#include <cstddef>
#include <cstdint>
#include <span>

namespace hnni::jit::testing {

class guarded_buffer {
public:
    explicit guarded_buffer(std::size_t bytes);
    ~guarded_buffer();
    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;

    std::byte* data() { return m_data; }
    std::size_t bytes() const { return m_bytes; }
    template <typename T> T* as() { return reinterpret_cast<T*>(m_data); }

private:
    void* m_mapping = nullptr;
    std::size_t m_mapping_bytes = 0;
    std::byte* m_data = nullptr;
    std::size_t m_bytes = 0;
};

// Storage of n floats as vectors and matrix columns have it (4n rounded up to 64 bytes).
inline std::size_t float_storage_bytes(int n)
{
    return (static_cast<std::size_t>(n) * 4 + 63) / 64 * 64;
}

} // namespace hnni::jit::testing
