#pragma once
// A cache of generated kernels by small keys: 256 fixed buckets, each guarded by its own
// readers-writer spin lock, so lookups of different threads only share bucket locks.
// Entries are never removed; the code they point to belongs to the backend's JIT runtime.

#include "engine/inference/spinlock.h"

#include <array>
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
        const bucket& b = m_buckets[bucket_of(key)];
        b.lock->lock_shared();
        std::optional<Kernel> found;
        for (std::size_t i = 0; i < b.keys.size(); ++i) {
            if (b.keys[i] == key) {
                found = b.kernels[i];
                break;
            }
        }
        b.lock->unlock_shared();
        return found;
    }

    // Stores kernel for key, replacing the kernel of an equal key.
    void insert(Kernel kernel, const Key& key)
    {
        bucket& b = m_buckets[bucket_of(key)];
        b.lock->lock();
        try {
            std::size_t i = 0;
            while (i < b.keys.size() && !(b.keys[i] == key))
                ++i;
            if (i < b.keys.size()) {
                b.kernels[i] = kernel;
            } else {
                b.kernels.reserve(b.kernels.size() + 1);
                b.keys.reserve(b.keys.size() + 1);
                b.kernels.push_back(kernel);
                b.keys.push_back(key);
            }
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
            total += b.keys.size();
            b.lock->unlock_shared();
        }
        return total;
    }

private:
    struct bucket {
        std::vector<Kernel> kernels;
        std::vector<Key> keys;
        std::unique_ptr<rw_spinlock> lock;
    };
    std::array<bucket, bucket_count> m_buckets;
};

} // namespace hnni::jit
