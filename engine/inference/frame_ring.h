#pragma once
// A double-ended queue of owned frames kept in one growing ring, so that a stream pushing at
// one end and popping at the other allocates nothing once the ring has reached the stream's
// depth (std::deque allocates and frees a block every few dozen frames). The caller checks
// emptiness before reading an end. One thread at a time.

#include "engine/inference/backend.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace hnni {

class frame_ring {
public:
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // Entry i counted from the front.
    std::unique_ptr<vector>& operator[](std::size_t i) { return m_slots[slot(i)]; }
    const std::unique_ptr<vector>& operator[](std::size_t i) const { return m_slots[slot(i)]; }
    std::unique_ptr<vector>& front() { return (*this)[0]; }
    std::unique_ptr<vector>& back() { return (*this)[m_count - 1]; }

    void push_back(std::unique_ptr<vector> frame)
    {
        make_room();
        m_slots[slot(m_count)] = std::move(frame);
        ++m_count;
    }

    void push_front(std::unique_ptr<vector> frame)
    {
        make_room();
        m_head = (m_head + m_slots.size() - 1) % m_slots.size();
        m_slots[m_head] = std::move(frame);
        ++m_count;
    }

    std::unique_ptr<vector> pop_front()
    {
        auto frame = std::move(front());
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
        return frame;
    }

    std::unique_ptr<vector> pop_back()
    {
        auto frame = std::move(back());
        --m_count;
        return frame;
    }

    void clear()
    {
        while (!empty())
            pop_back();
    }

private:
    std::size_t slot(std::size_t i) const { return (m_head + i) % m_slots.size(); }

    void make_room()
    {
        if (m_count < m_slots.size())
            return;
        std::vector<std::unique_ptr<vector>> larger(m_slots.empty() ? 8 : m_slots.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i)
            larger[i] = std::move(m_slots[slot(i)]);
        m_slots = std::move(larger);
        m_head = 0;
    }

    std::vector<std::unique_ptr<vector>> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

} // namespace hnni
