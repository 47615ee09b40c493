// A wait-free single-producer single-consumer queue of owned pointers: a circular chain of rings
// that grows by a new ring when the producer's ring is full and the next one is still in use.
// One producer thread and one consumer thread; the size estimate may be read by either. Items
// left in the queue are deleted with it.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <algorithm>
#include <new>

namespace LRS
{
template <typename Item>
class BlockQueue
{
public:
    static constexpr size_t largestRing = 512;

    // The first ring holds initialCapacity - 1 items (rounded up to a power of two).
    explicit BlockQueue (size_t initialCapacity = 16)
    {
        auto* first = new Ring (roundUp (initialCapacity));
        first->next.store (first);
        consumerRing.store (first);
        producerRing.store (first);
        largestCapacity = first->mask + 1;
    }

    ~BlockQueue()
    {
        while (auto* item = dequeue())
            delete item;
        auto* first = consumerRing.load();
        for (auto* ring = first->next.load(); ring != first;)
        {
            auto* next = ring->next.load();
            delete ring;
            ring = next;
        }
        delete first;
    }

    // Producer. False when a new ring was needed and could not be allocated; the item then stays
    // with the caller.
    bool enqueue (Item* item)
    {
        auto* ring = producerRing.load (std::memory_order_relaxed);
        if (push (*ring, item))
            return true;

        // The next ring is empty unless the consumer is still in it.
        auto* next = ring->next.load (std::memory_order_relaxed);
        if (next != consumerRing.load (std::memory_order_acquire))
        {
            next->cachedFront = next->front.load (std::memory_order_acquire);
            push (*next, item);
            producerRing.store (next, std::memory_order_release);
            return true;
        }

        const auto capacity = std::min (largestCapacity * 2, largestRing);
        std::unique_ptr<Ring> fresh (new (std::nothrow) Ring (capacity));
        if (fresh == nullptr || fresh->slots == nullptr)
            return false;
        push (*fresh, item);
        fresh->next.store (next, std::memory_order_relaxed);
        ring->next.store (fresh.get(), std::memory_order_release);
        producerRing.store (fresh.release(), std::memory_order_release);
        largestCapacity = capacity;
        return true;
    }

    // Consumer. The front item, or null when the queue is empty.
    Item* peek()
    {
        auto* ring = settleConsumerRing();
        return ring != nullptr ? ring->slots[ring->front.load (std::memory_order_relaxed)] : nullptr;
    }

    // Consumer. Takes the front item out, or returns null.
    Item* dequeue()
    {
        auto* ring = settleConsumerRing();
        if (ring == nullptr)
            return nullptr;
        const auto front = ring->front.load (std::memory_order_relaxed);
        auto* item = ring->slots[front];
        ring->front.store ((front + 1) & ring->mask, std::memory_order_release);
        return item;
    }

    // Either side: the number of items, exact while the other side is idle.
    size_t sizeEstimate() const
    {
        size_t count = 0;
        auto* first = consumerRing.load (std::memory_order_acquire);
        auto* ring = first;
        do
        {
            count += (ring->tail.load (std::memory_order_acquire) - ring->front.load (std::memory_order_acquire)) & ring->mask;
            ring = ring->next.load (std::memory_order_acquire);
        } while (ring != first);
        return count;
    }

    BlockQueue (const BlockQueue&) = delete;
    BlockQueue& operator= (const BlockQueue&) = delete;

private:
    struct Ring
    {
        explicit Ring (size_t capacity) : slots (new (std::nothrow) Item*[capacity]), mask (capacity - 1) {}
        ~Ring() { delete[] slots; }

        // Written by the consumer, with its copy of the tail.
        alignas (64) std::atomic<size_t> front { 0 };
        size_t cachedTail = 0;
        // Written by the producer, with its copy of the front.
        alignas (64) std::atomic<size_t> tail { 0 };
        size_t cachedFront = 0;
        std::atomic<Ring*> next { nullptr };
        Item** slots;
        size_t mask;
    };

    static size_t roundUp (size_t capacity)
    {
        size_t size = 2;
        while (size < capacity && size < largestRing)
            size *= 2;
        return size;
    }

    // Producer: stores the item at the ring's tail unless the ring is full.
    static bool push (Ring& ring, Item* item)
    {
        const auto tail = ring.tail.load (std::memory_order_relaxed);
        const auto nextTail = (tail + 1) & ring.mask;
        if (nextTail == ring.cachedFront && nextTail == (ring.cachedFront = ring.front.load (std::memory_order_acquire)))
            return false;
        ring.slots[tail] = item;
        ring.tail.store (nextTail, std::memory_order_release);
        return true;
    }

    // Consumer: the ring holding the front item, moving on along the chain when its own ring is
    // empty and the producer has gone ahead; null when the queue is empty.
    Ring* settleConsumerRing()
    {
        for (;;)
        {
            auto* ring = consumerRing.load (std::memory_order_relaxed);
            const auto front = ring->front.load (std::memory_order_relaxed);
            if (front != ring->cachedTail || front != (ring->cachedTail = ring->tail.load (std::memory_order_acquire)))
                return ring;
            if (ring == producerRing.load (std::memory_order_acquire))
                return nullptr;
            // The producer left this ring after its last store there.
            if (front != (ring->cachedTail = ring->tail.load (std::memory_order_acquire)))
                return ring;
            consumerRing.store (ring->next.load (std::memory_order_acquire), std::memory_order_release);
        }
    }

    alignas (64) std::atomic<Ring*> consumerRing { nullptr };
    alignas (64) std::atomic<Ring*> producerRing { nullptr };
    size_t largestCapacity = 0;
};
} // namespace LRS
