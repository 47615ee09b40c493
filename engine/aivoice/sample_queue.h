#pragma once
// A queue of samples that keeps its storage: samples are appended at the back and taken from the
// front, and the space of samples already taken is reused, so a steady stream allocates nothing
// once the queue has reached its working size. One thread at a time (the engine guards the
// queues it shares).

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qlx {

class sample_queue {
public:
    std::size_t size() const { return m_data.size() - m_head; }
    bool empty() const { return size() == 0; }
    // The samples waiting, oldest first.
    const float* data() const { return m_data.data() + m_head; }

    void push(const float* samples, std::size_t n)
    {
        make_room(n);
        m_data.insert(m_data.end(), samples, samples + n);
    }
    void push(const std::vector<float>& samples) { push(samples.data(), samples.size()); }
    void push_zeros(std::size_t n)
    {
        make_room(n);
        m_data.resize(m_data.size() + n, 0.0f);
    }
    // Removes the oldest n samples (all there are, at most).
    void pop(std::size_t n) { m_head += std::min(n, size()); }
    // Replaces out's contents with the oldest n samples and removes them.
    void take(std::vector<float>& out, std::size_t n)
    {
        n = std::min(n, size());
        out.assign(data(), data() + n);
        pop(n);
    }
    // Keeps the oldest n samples.
    void truncate(std::size_t n)
    {
        if (n < size())
            m_data.resize(m_head + n);
    }
    void clear()
    {
        m_data.clear();
        m_head = 0;
    }

private:
    // Moves the waiting samples to the front when the space taken before them is needed.
    void make_room(std::size_t n)
    {
        if (m_head == 0 || m_data.size() + n <= m_data.capacity())
            return;
        m_data.erase(m_data.begin(), m_data.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }

    std::vector<float> m_data;
    std::size_t m_head = 0;
};

} // namespace qlx
