#pragma once
// A cache of generated kernels by small keys: 256 fixed buckets, each changed under its own
// readers-writer spin lock. Lookups take no lock: a bucket publishes its entries as an immutable
// list, and an insert publishes a new list in its place. Every model layer looks kernels up on
// every call, from every thread that sings; a lock there made each lookup write the lock's cache
// line, which the threads then passed back and forth. Entries are never removed, and every list
// a bucket has published lives as long as the cache (a reader may still be scanning an old one);
// the kernels of one backend are few, so the old lists stay small. The code the entries point to
// belongs to the backend's JIT runtime.

#include "engine/inference/spinlock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace hnni::jit {

struct size_key {
    std::int32_t n;
    bool operator==(const size_key&) const = default;
    std::array<std::uint32_t, 1> fields() const { return {static_cast<std::uint32_t>(n)}; }
};

struct flagged_size_key {
    std::uint8_t accumulate;
    std::int32_t n;
    bool operator==(const flagged_size_key&) const = default;
    std::array<std::uint32_t, 2> fields() const { return {accumulate, static_cast<std::uint32_t>(n)}; }
};

struct mvm_key {
    std::uint8_t accumulate;
    std::int32_t cols;
    std::int32_t rows;
    bool operator==(const mvm_key&) const = default;
    std::array<std::uint32_t, 3> fields() const
    {
        return {accumulate, static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows)};
    }
};

// FNV-1a over whole 32-bit fields. A field equal to the running hash would zero it, so it
// enters the hash as one more than its value; the stored key keeps the value itself.
template <typename Key> std::uint32_t kernel_key_hash(const Key& key)
{
    std::uint32_t h = 2166136261u;
    for (std::uint32_t v : key.fields()) {
        if (v == h)
            ++v;
        h = (h ^ v) * 16777619u;
    }
    return h;
}

template <typename Key, typename Kernel> class kernel_cache {
public:
    static constexpr std::size_t bucket_count = 256;

    kernel_cache()
    {
        for (auto& b : m_buckets)
            b.lock = std::make_unique<rw_spinlock>();
    }

    static std::size_t bucket_of(const Key& key) { return kernel_key_hash(key) % bucket_count; }

    // The kernel stored for key (null when its generation was refused), or nothing.
    std::optional<Kernel> find(const Key& key) const
    {
        const entries* published = m_buckets[bucket_of(key)].published.load(std::memory_order_acquire);
        if (published != nullptr) {
            for (std::size_t i = 0; i < published->keys.size(); ++i)
                if (published->keys[i] == key)
                    return published->kernels[i];
        }
        return std::nullopt;
    }

    // Stores kernel for key, replacing the kernel of an equal key.
    void insert(Kernel kernel, const Key& key)
    {
        bucket& b = m_buckets[bucket_of(key)];
        b.lock->lock();
        try {
            auto next = b.versions.empty() ? std::make_unique<entries>() : std::make_unique<entries>(*b.versions.back());
            std::size_t i = 0;
            while (i < next->keys.size() && !(next->keys[i] == key))
                ++i;
            if (i < next->keys.size()) {
                next->kernels[i] = kernel;
            } else {
                next->kernels.push_back(kernel);
                next->keys.push_back(key);
            }
            b.versions.reserve(b.versions.size() + 1);
            b.versions.push_back(std::move(next));
            b.published.store(b.versions.back().get(), std::memory_order_release);
        } catch (...) {
            b.lock->unlock();
            throw;
        }
        b.lock->unlock();
    }

    std::size_t size() const
    {
        std::size_t total = 0;
        for (const auto& b : m_buckets) {
            b.lock->lock_shared();
            total += b.versions.empty() ? 0 : b.versions.back()->keys.size();
            b.lock->unlock_shared();
        }
        return total;
    }

private:
    struct entries {
        std::vector<Kernel> kernels;
        std::vector<Key> keys;
    };
    struct bucket {
        std::atomic<const entries*> published{nullptr};
        std::vector<std::unique_ptr<const entries>> versions; // the last one is published
        std::unique_ptr<rw_spinlock> lock;
    };
    std::array<bucket, bucket_count> m_buckets;
};

} // namespace hnni::jit
