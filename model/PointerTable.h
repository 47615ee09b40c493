// A hash table keyed by object identity, kept in one flat array (open addressing, linear
// probing). The bookkeeping of a change of many notes keys every note it meets here: an entry
// costs no allocation of its own, and growing sweeps one contiguous array, where a node-based
// table allocates a node per entry and, on every growth, relinks nodes scattered over the heap
// (a cache miss each once a large group no longer fits in the caches). No lock: the owner's.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

// The value of a table used as a set.
struct PointerTableNoValue
{
};

template <typename Key, typename Value = PointerTableNoValue>
class PointerTable
{
    static_assert (std::is_pointer_v<Key>, "keyed by identity: the key is a pointer");

public:
    size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    // Slots held: what walking or clearing the table touches.
    size_t capacity() const noexcept { return slots.size(); }

    void reserve (size_t entries)
    {
        if (entries * 2 > slots.size())
            rehash (entries * 2);
    }

    // The key's value, and whether it was added; a key already present keeps its value.
    std::pair<Value*, bool> insert (Key key, Value value = {})
    {
        assert (key != nullptr);
        if (auto* found = find (key))
            return { found, false };
        reserve (count + 1);
        auto i = home (key);
        while (slots[i].first != nullptr)
            i = next (i);
        slots[i] = { key, std::move (value) };
        ++count;
        return { &slots[i].second, true };
    }

    Value* find (Key key) noexcept { return const_cast<Value*> (std::as_const (*this).find (key)); }
    const Value* find (Key key) const noexcept
    {
        if (count == 0 || key == nullptr)
            return nullptr;
        for (auto i = home (key);; i = next (i))
        {
            if (slots[i].first == key)
                return &slots[i].second;
            if (slots[i].first == nullptr)
                return nullptr;
        }
    }

    bool contains (Key key) const noexcept { return find (key) != nullptr; }

    // Later entries of the probe run move back into the gap, so no tombstone slows later lookups.
    bool erase (Key key)
    {
        if (count == 0 || key == nullptr)
            return false;
        auto gap = home (key);
        while (slots[gap].first != key)
        {
            if (slots[gap].first == nullptr)
                return false;
            gap = next (gap);
        }
        for (auto i = next (gap); slots[i].first != nullptr; i = next (i))
        {
            // An entry stays where it is when its home lies cyclically in (gap, i].
            const auto h = home (slots[i].first);
            const auto stays = gap < i ? (gap < h && h <= i) : (gap < h || h <= i);
            if (! stays)
            {
                slots[gap] = std::move (slots[i]);
                gap = i;
            }
        }
        slots[gap] = {};
        --count;
        return true;
    }

    // Frees the slots: an emptied table costs nothing to keep.
    void clear() noexcept
    {
        slots = {};
        count = 0;
    }

    // Every entry, in no particular order.
    template <typename Visit>
    void forEach (Visit&& visit) const
    {
        for (const auto& slot : slots)
            if (slot.first != nullptr)
                visit (slot.first, slot.second);
    }

private:
    size_t home (Key key) const noexcept
    {
        // Fibonacci hashing: the high bits of the product mix every bit of the address.
        const auto mixed = (uint64_t) reinterpret_cast<uintptr_t> (key) * 0x9E3779B97F4A7C15ull;
        return (size_t) (mixed >> (64 - bits));
    }
    size_t next (size_t i) const noexcept { return (i + 1) & (slots.size() - 1); }

    void rehash (size_t atLeast)
    {
        size_t size = 16;
        bits = 4;
        while (size < atLeast)
            size *= 2, ++bits;
        auto old = std::exchange (slots, std::vector<std::pair<Key, Value>> (size));
        for (auto& slot : old)
            if (slot.first != nullptr)
            {
                auto i = home (slot.first);
                while (slots[i].first != nullptr)
                    i = next (i);
                slots[i] = std::move (slot);
            }
    }

    std::vector<std::pair<Key, Value>> slots; // a null key marks a free slot
    size_t count = 0;
    int bits = 4;
};
