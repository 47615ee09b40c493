#pragma once
// A first-in first-out queue kept in one ring that doubles when full and never shrinks, so a
// stream pushed at the back and taken from the front allocates nothing once the ring has reached
// the stream's depth (std::deque allocates and frees a block every few elements). A popped slot
// keeps its moved-from value until it is reused. The caller checks emptiness before reading an
// end. One thread at a time.

#include <cstddef>
#include <utility>
#include <vector>

namespace qlx {

template <typename T>
class growing_ring {
public:
    explicit growing_ring(std::size_t capacity = 16) : m_slots(capacity > 0 ? capacity : 1) {}

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // Entry i counted from the front.
    T& operator[](std::size_t i) { return m_slots[slot(i)]; }
    const T& operator[](std::size_t i) const { return m_slots[slot(i)]; }
    T& front() { return (*this)[0]; }
    const T& front() const { return (*this)[0]; }
    T& back() { return (*this)[m_count - 1]; }

    void push_back(T value)
    {
        if (m_count == m_slots.size())
            grow();
        m_slots[slot(m_count)] = std::move(value);
        ++m_count;
    }

    void pop_front()
    {
        m_slots[m_head] = T();
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }

    void clear()
    {
        while (!empty())
            pop_front();
        m_head = 0;
    }

private:
    std::size_t slot(std::size_t i) const { return (m_head + i) % m_slots.size(); }

    void grow()
    {
        std::vector<T> larger(2 * m_slots.size());
        for (std::size_t i = 0; i < m_count; ++i)
            larger[i] = std::move((*this)[i]);
        m_slots = std::move(larger);
        m_head = 0;
    }

    std::vector<T> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace qlx
