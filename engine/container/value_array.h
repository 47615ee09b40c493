#pragma once
// The values of an array field, read and written like a vector. Values set by a caller live in
// a vector the array owns; a decoder instead places them in the same allocation as the field
// object holding the array, so that a decoded frame costs no allocation per array. Such values
// never leave their field object: copying or moving the array copies them into owned storage.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <utility>
#include <vector>

namespace nofs {

template <typename T>
class value_array {
public:
    using value_type = T;
    using size_type = size_t;
    using iterator = T*;
    using const_iterator = const T*;

    value_array() = default;
    value_array(std::initializer_list<T> values) : m_owned(values) { adopt_owned(); }
    value_array(std::vector<T> values) : m_owned(std::move(values)) { adopt_owned(); }
    value_array(const value_array& other) : m_owned(other.begin(), other.end()) { adopt_owned(); }
    value_array(value_array&& other) { take_from(std::move(other)); }

    value_array& operator=(const value_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    value_array& operator=(value_array&& other)
    {
        if (this != &other)
            take_from(std::move(other));
        return *this;
    }

    void assign(size_t n, T value)
    {
        m_owned.assign(n, value);
        adopt_owned();
    }
    template <typename Iterator>
    void assign(Iterator first, Iterator last)
    {
        m_owned.assign(first, last);
        adopt_owned();
    }

    // Values placed by a decoder in memory that lives exactly as long as this array's owner.
    void place(T* values, size_t n)
    {
        m_owned.clear();
        m_owned.shrink_to_fit();
        m_data = values;
        m_size = n;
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

    std::vector<T> to_vector() const& { return { begin(), end() }; }
    std::vector<T> to_vector() &&
    {
        if (!owns_values())
            return to_vector();
        std::vector<T> values = std::move(m_owned);
        adopt_owned();
        return values;
    }

    friend bool operator==(const value_array& a, const value_array& b) { return equal(a, b.begin(), b.size()); }
    friend bool operator==(const value_array& a, const std::vector<T>& b) { return equal(a, b.data(), b.size()); }

private:
    bool owns_values() const { return m_data == m_owned.data(); }

    void adopt_owned()
    {
        m_data = m_owned.data();
        m_size = m_owned.size();
    }

    void take_from(value_array&& other)
    {
        if (other.owns_values()) {
            m_owned = std::move(other.m_owned);
            adopt_owned();
            other.adopt_owned();
        } else {
            assign(other.begin(), other.end());
        }
    }

    static bool equal(const value_array& a, const T* b, size_t n)
    {
        if (a.size() != n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (!(a[i] == b[i]))
                return false;
        return true;
    }

    std::vector<T> m_owned;
    T* m_data = nullptr;
    size_t m_size = 0;
};

} // namespace nofs
