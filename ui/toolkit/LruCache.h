// A least-recently-used cache of fixed capacity: a hit moves the entry to the front, a store
// into a full cache evicts the entry used least recently. Not thread-safe.
#pragma once

#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

template <typename Key, typename Value>
class LruCache
{
public:
    explicit LruCache (size_t capacityToUse) : capacity (capacityToUse) {}

    std::optional<Value> find (const Key& key)
    {
        const auto found = index.find (key);
        if (found == index.end())
            return std::nullopt;
        entries.splice (entries.begin(), entries, found->second);
        return found->second->second;
    }

    void store (const Key& key, Value value)
    {
        if (const auto found = index.find (key); found != index.end())
        {
            found->second->second = std::move (value);
            entries.splice (entries.begin(), entries, found->second);
            return;
        }
        if (capacity == 0)
            return;
        if (entries.size() >= capacity)
        {
            index.erase (entries.back().first);
            entries.pop_back();
        }
        entries.emplace_front (key, std::move (value));
        index.emplace (key, entries.begin());
    }

    size_t getSize() const noexcept { return entries.size(); }
    bool contains (const Key& key) const { return index.count (key) != 0; }

private:
    using Entries = std::list<std::pair<Key, Value>>;

    size_t capacity;
    Entries entries;
    std::unordered_map<Key, typename Entries::iterator> index;
};
