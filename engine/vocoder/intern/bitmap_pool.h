#pragma once
// A fixed pool of 64·W objects handed out by move-only handles, so that steady-state streaming
// allocates nothing; when every slot is out, objects are made on the heap and freed on release.
// No lock: a pool and its handles belong to the thread of one vocoder.

#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace nhv {

template <typename T, int W>
class bitmap_pool {
public:
    static constexpr int capacity = 64 * W;

    // Releases itself when destroyed; moving leaves the source empty.
    class handle {
    public:
        handle() = default;
        handle(T* item, bitmap_pool* pool) : m_item(item), m_pool(pool) {}
        handle(handle&& other) noexcept
            : m_item(std::exchange(other.m_item, nullptr)), m_pool(std::exchange(other.m_pool, nullptr))
        {
        }
        handle& operator=(handle&& other) noexcept
        {
            if (this != &other) {
                release();
                m_item = std::exchange(other.m_item, nullptr);
                m_pool = std::exchange(other.m_pool, nullptr);
            }
            return *this;
        }
        handle(const handle&) = delete;
        handle& operator=(const handle&) = delete;
        ~handle() { release(); }

        void release()
        {
            if (m_pool != nullptr)
                m_pool->give_back(m_item);
            else
                delete m_item;
            m_item = nullptr;
            m_pool = nullptr;
        }

        T& operator*() const { return *m_item; }
        T* operator->() const { return m_item; }
        T* get() const { return m_item; }
        bitmap_pool* pool() const { return m_pool; }
        explicit operator bool() const { return m_item != nullptr; }

    private:
        T* m_item = nullptr;
        bitmap_pool* m_pool = nullptr;
    };

    bitmap_pool(std::function<T()> create, std::function<void(T&)> recycle)
        : m_create(std::move(create)), m_recycle(std::move(recycle))
    {
        m_bitmap.fill(~std::uint64_t{0});
        m_items = std::make_unique<T[]>(capacity);
        for (int i = 0; i < capacity; ++i)
            m_items[i] = m_create();
    }
    bitmap_pool(const bitmap_pool&) = delete;
    bitmap_pool& operator=(const bitmap_pool&) = delete;

    // The lowest free slot of the first non-empty word, or a heap object when none is free.
    handle acquire()
    {
        for (int k = 0; k < W; ++k) {
            if (m_bitmap[k] != 0) {
                const int b = std::countr_zero(m_bitmap[k]);
                m_bitmap[k] &= ~(std::uint64_t{1} << b);
                return handle(&m_items[64 * k + b], this);
            }
        }
        return handle(new T(m_create()), nullptr);
    }

    void release(handle&& h) { handle gone(std::move(h)); }

    // Free slots, for tests and diagnostics.
    int free_count() const
    {
        int n = 0;
        for (auto word : m_bitmap)
            n += std::popcount(word);
        return n;
    }
    std::uint64_t word(int k) const { return m_bitmap[k]; }
    void set_word(int k, std::uint64_t bits) { m_bitmap[k] = bits; }
    const T* slot(int i) const { return &m_items[i]; }

private:
    void give_back(T* item)
    {
        m_recycle(*item);
        const auto index = item - m_items.get();
        m_bitmap[index / 64] |= std::uint64_t{1} << (index % 64);
    }

    std::array<std::uint64_t, W> m_bitmap{};
    std::unique_ptr<T[]> m_items;
    std::function<T()> m_create;
    std::function<void(T&)> m_recycle;
};

} // namespace nhv
