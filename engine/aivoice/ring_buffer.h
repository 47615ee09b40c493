#pragma once
// A queue of fixed capacity over one allocation: pushes at the back, pops at the front, and
// reads by position from the oldest (0) or, counting back, from the newest (-1). Capacities come
// from a voice's settings, so every push and read is checked and an overrun throws instead of
// touching memory outside the buffer. One thread.

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace qlx {

template <typename T>
class ring_buffer {
public:
    explicit ring_buffer(std::size_t capacity, const T& fill = T()) : m_items(capacity, fill) {}

    std::size_t size() const { return m_count; }
    std::size_t capacity() const { return m_items.size(); }
    bool empty() const { return m_count == 0; }

    void push(const T& value)
    {
        if (m_count == m_items.size())
            throw std::length_error("ring buffer full");
        m_items[m_write] = value;
        advance_write();
    }
    // Pushes the slot after the newest element and returns it still holding what it held
    // before, for the caller to overwrite in place: an element that owns storage keeps it.
    T& push_slot()
    {
        if (m_count == m_items.size())
            throw std::length_error("ring buffer full");
        T& slot = m_items[m_write];
        advance_write();
        return slot;
    }
    void push_repeated(const T& value, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            push(value);
    }
    // Pushes count values at once: the room is checked once, the copy made in at most two runs.
    void push_n(const T* values, std::size_t count)
    {
        if (count == 0)
            return;
        if (count > m_items.size() - m_count)
            throw std::length_error("ring buffer full");
        const std::size_t run = std::min(count, m_items.size() - m_write);
        std::copy_n(values, run, m_items.begin() + static_cast<std::ptrdiff_t>(m_write));
        std::copy_n(values + run, count - run, m_items.begin());
        m_write = (m_write + count) % m_items.size();
        m_count += count;
    }
    void pop()
    {
        if (m_count == 0)
            throw std::out_of_range("ring buffer empty");
        --m_count;
    }
    void pop_n(std::size_t count)
    {
        if (count > m_count)
            throw std::out_of_range("ring buffer empty");
        m_count -= count;
    }
    // Keeps only the newest n elements.
    void keep_newest(std::size_t n)
    {
        if (m_count > n)
            m_count = n;
    }
    T& at(std::ptrdiff_t i) { return m_items[position(i)]; }
    const T& at(std::ptrdiff_t i) const { return m_items[position(i)]; }
    T& front() { return at(0); }
    // Copies the count elements from position first on (counted from the oldest) into out, in
    // at most two runs instead of one position at a time.
    void copy_out(std::ptrdiff_t first, std::size_t count, T* out) const
    {
        if (count == 0)
            return;
        const std::size_t start = position(first);
        static_cast<void>(position(first + static_cast<std::ptrdiff_t>(count) - 1)); // the range is checked whole
        const std::size_t run = std::min(count, m_items.size() - start);
        std::copy_n(m_items.begin() + static_cast<std::ptrdiff_t>(start), run, out);
        std::copy_n(m_items.begin(), count - run, out + run);
    }

    // Calls f(run, done, length) on the count elements from position first on, in at most two
    // contiguous runs: run[j] is the element at first + done + j. The range is checked whole.
    template <typename F> void for_each_run(std::ptrdiff_t first, std::size_t count, F f)
    {
        if (count == 0)
            return;
        const std::size_t start = position(first);
        static_cast<void>(position(first + static_cast<std::ptrdiff_t>(count) - 1));
        const std::size_t run = std::min(count, m_items.size() - start);
        f(m_items.data() + start, std::size_t{0}, run);
        if (run < count)
            f(m_items.data(), run, count - run);
    }

private:
    std::size_t position(std::ptrdiff_t i) const
    {
        const auto count = static_cast<std::ptrdiff_t>(m_count);
        if (i < 0)
            i += count;
        if (i < 0 || i >= count)
            throw std::out_of_range("ring buffer position");
        // In [0, 2 capacity): one subtraction instead of a division on every access.
        const auto cap = static_cast<std::ptrdiff_t>(m_items.size());
        std::ptrdiff_t at = static_cast<std::ptrdiff_t>(m_write) - count + i + cap;
        if (at >= cap)
            at -= cap;
        return static_cast<std::size_t>(at);
    }
    void advance_write()
    {
        if (++m_write == m_items.size())
            m_write = 0;
        ++m_count;
    }

    std::vector<T> m_items;
    std::size_t m_write = 0;
    std::size_t m_count = 0;
};

} // namespace qlx
