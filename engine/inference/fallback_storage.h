#pragma once
// Owning 64-byte aligned arrays for the portable backend's objects.

#include "engine/inference/memory.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace hnni::fallback {

// count elements of T, 64-byte aligned, released with the object. An empty array has no block.
template <typename T>
class aligned_array {
public:
    aligned_array() = default;
    explicit aligned_array(std::int64_t count) { allocate(count); }
    aligned_array(const T* source, std::int64_t count)
    {
        allocate(count);
        if (count > 0)
            std::memcpy(m_data, source, static_cast<std::size_t>(count) * sizeof(T));
    }
    ~aligned_array() { aligned_free(m_data); }
    aligned_array(const aligned_array&) = delete;
    aligned_array& operator=(const aligned_array&) = delete;
    aligned_array(aligned_array&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }
    aligned_array& operator=(aligned_array&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        return *this;
    }

    T* data() const { return m_data; }
    T& operator[](std::int64_t i) const { return m_data[i]; }

private:
    void allocate(std::int64_t count)
    {
        if (count <= 0)
            return;
        m_data = static_cast<T*>(aligned_alloc(64, round_up_64(static_cast<std::size_t>(count) * sizeof(T))));
        if (m_data == nullptr)
            throw std::bad_alloc();
    }

    T* m_data = nullptr;
};

} // namespace hnni::fallback
