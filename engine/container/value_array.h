#pragma once
// The values of an array field, read and written like a vector. Values set by a caller live in
// storage the array owns; a decoder instead places them in its read's arena, beside the field
// object, so that a decoded frame costs no allocation per array and is freed with the arena
// without its fields being visited. Values later set on such an array stay in that arena too.
// Copying or moving an array placed in an arena copies its values.

#include "engine/container/read_arena.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <span>
#include <type_traits>
#include <vector>

namespace nofs {

template <typename T>
class value_array {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    value_array() = default;
    value_array(std::initializer_list<T> values) { assign(values.begin(), values.end()); }
    value_array(const std::vector<T>& values) { assign(values.begin(), values.end()); }
    value_array(const value_array& other) { assign(other.begin(), other.end()); }
    value_array(value_array&& other) { take_from(other); }
    ~value_array() { free_storage(); }

    value_array& operator=(const value_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    value_array& operator=(value_array&& other)
    {
        if (this != &other)
            take_from(other);
        return *this;
    }

    void assign(size_t n, T value)
    {
        T* storage = new_storage(n);
        std::fill(storage, storage + n, value);
        adopt(storage, n);
    }
    template <typename Iterator>
    void assign(Iterator first, Iterator last)
    {
        // Into new storage before the old goes, so that a range of this array itself survives.
        const auto n = static_cast<size_t>(std::distance(first, last));
        T* storage = new_storage(n);
        std::copy(first, last, storage);
        adopt(storage, n);
    }

    // Values placed by a decoder in its read's arena, where this array itself lives.
    void place(T* values, size_t n, read_arena& arena)
    {
        free_storage();
        m_data = values;
        m_size = n;
        m_arena = &arena;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    const T& front() const { return m_data[0]; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    operator std::span<const T>() const { return { m_data, m_size }; }

    std::vector<T> to_vector() const { return { begin(), end() }; }

    friend bool operator==(const value_array& a, const value_array& b) { return std::ranges::equal(a, b); }
    friend bool operator==(const value_array& a, const std::vector<T>& b) { return std::ranges::equal(a, b); }

private:
    T* new_storage(size_t n)
    {
        if (n == 0)
            return nullptr;
        return m_arena != nullptr ? static_cast<T*>(m_arena->allocate_shared(n * sizeof(T))) : new T[n];
    }

    void free_storage()
    {
        if (m_arena == nullptr)
            delete[] m_data;
    }

    void adopt(T* storage, size_t n)
    {
        free_storage();
        m_data = storage;
        m_size = n;
    }

    void take_from(value_array& other)
    {
        if (m_arena != nullptr || other.m_arena != nullptr) {
            assign(other.begin(), other.end());
            return;
        }
        adopt(other.m_data, other.m_size);
        other.m_data = nullptr;
        other.m_size = 0;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    read_arena* m_arena = nullptr; // null when the array owns its values
};

} // namespace nofs
