/*
 * Checks how kernel_cache places and finds keys, and how backend_impl::fetch fills its caches.
 * Tests of the cache alone use addresses of local ints as kernels, so a lookup is judged by
 * comparing pointers. The others go through the backend, where a miss runs a compile step and its
 * outcome, null included, is stored under the key. Two tests add threads: in one they all miss the
 * same key together, in the other readers search a bucket while a single writer extends it.
 */
#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/kernel_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

namespace hnni::jit {
namespace {

using fake_kernel = int*;

TEST(KernelCache, HashSpreadsKeysOverKnownBuckets)
{
    using cache = kernel_cache<size_key, fake_kernel>;
    using mvm_cache = kernel_cache<mvm_key, fake_kernel>;
    EXPECT_EQ(kernel_key_hash(size_key{64}), 0xC50BF85Fu);
    EXPECT_EQ(cache::bucket_of(size_key{64}), 95u);
    // 256 and 1024 share bucket 31; the replacement test below depends on this collision.
    EXPECT_EQ(cache::bucket_of(size_key{256}), 31u);
    EXPECT_EQ(cache::bucket_of(size_key{1024}), 31u);
    EXPECT_EQ(mvm_cache::bucket_of(mvm_key{0, 64, 64}), 183u);
    EXPECT_EQ(mvm_cache::bucket_of(mvm_key{1, 64, 64}), 108u);
}

TEST(KernelCache, FieldEqualToTheRunningHashIsNudgedButKeptAsGiven)
{
    // 84696351 is the hash after the byte 0, so it enters the hash as 84696352.
    EXPECT_EQ(kernel_key_hash(flagged_size_key{0, 84696351}), kernel_key_hash(flagged_size_key{0, 84696352}));
    kernel_cache<flagged_size_key, fake_kernel> cache;
    int a = 0, b = 0;
    cache.insert(&a, flagged_size_key{0, 84696351});
    cache.insert(&b, flagged_size_key{0, 84696352});
    EXPECT_EQ(cache.find(flagged_size_key{0, 84696351}), &a);
    EXPECT_EQ(cache.find(flagged_size_key{0, 84696352}), &b);
}

TEST(KernelCache, InsertingAPresentKeyReplacesItsKernel)
{
    kernel_cache<size_key, fake_kernel> cache;
    int a = 0, b = 0;
    // find returns an optional, which tells an absent key from one stored with a null kernel.
    EXPECT_FALSE(cache.find(size_key{256}).has_value());
    cache.insert(&a, size_key{256});
    cache.insert(&a, size_key{1024}); // same bucket, told apart by the scan
    cache.insert(&b, size_key{256});
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find(size_key{256}), &b);
    EXPECT_EQ(cache.find(size_key{1024}), &a);
}

TEST(KernelCache, KernelsAreCompiledOncePerKeyAndShared)
{
    backend_impl impl(options(true).reduced());
    unary_kernel first = impl.fetch_sigmoid(1000);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(impl.fetch_sigmoid(1000), first);
    EXPECT_NE(impl.fetch_sigmoid(1001), first);
    EXPECT_EQ(impl.sigmoid_cache.size(), 2u);
    EXPECT_EQ(impl.tanh_cache.size(), 0u);
}

TEST(KernelCache, ThreadsMissingTheSameKeyCompileItOnce)
{
    backend_impl impl(options(true).reduced());
    std::atomic<int> compiled{0};
    std::atomic<int> waiting{0};
    constexpr int threads = 6;
    std::vector<std::thread> pool;
    // Sized before the threads start, so each thread writes its own element and nothing
    // reallocates.
    std::vector<unary_kernel> results(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Start together so that the misses overlap.
            waiting.fetch_add(1);
            while (waiting.load() < threads)
                std::this_thread::yield();
            // The callable counts its own runs: if two overlapping misses both compiled, the count
            // would be 2 even if both threads ended up with the same pointer.
            results[t] = impl.fetch(impl.relu_cache, size_key{77}, [&] {
                compiled.fetch_add(1);
                return impl.compile_relu(77);
            });
        });
    }
    for (auto& th : pool)
        th.join();
    EXPECT_EQ(compiled.load(), 1);
    for (unary_kernel k : results)
        EXPECT_EQ(k, results[0]);
}

TEST(KernelCache, LookupsDuringInsertsIntoTheirBucketFindEveryEarlierKernel)
{
    // Keys of one bucket, inserted one by one while readers look all the inserted ones up:
    // a reader must never miss a published key, see another key's kernel, or read a list the
    // insert has replaced (the sanitizers catch a freed one).
    using cache_type = kernel_cache<size_key, fake_kernel>;
    std::vector<size_key> keys;
    for (std::int32_t n = 1; keys.size() < 64; ++n)
        if (cache_type::bucket_of(size_key{n}) == 31u)
            keys.push_back(size_key{n});
    // Sized once, because the cache holds the addresses of these elements; element i is the kernel
    // of keys[i].
    std::vector<int> kernels(keys.size());
    cache_type cache;
    std::atomic<std::size_t> published{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            // seen is refreshed before each pass, so the loop can end only after a pass over all
            // 64 keys.
            for (std::size_t seen = 0; seen < keys.size();) {
                seen = published.load(std::memory_order_acquire);
                for (std::size_t i = 0; i < seen; ++i)
                    if (cache.find(keys[i]) != std::optional<fake_kernel>(&kernels[i]))
                        wrong.fetch_add(1);
            }
        });
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        cache.insert(&kernels[i], keys[i]);
        // Publishing after the insert, with release order against the readers' acquire load, means
        // a reader that sees i + 1 must find keys 0 to i; a miss is then a cache error and not a
        // matter of timing.
        published.store(i + 1, std::memory_order_release);
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(cache.size(), keys.size());
}

TEST(KernelCache, ARefusedKernelIsRememberedAndNotCompiledAgain)
{
    backend_impl impl(options(false)); // no F16C: half conversions cannot be generated
    int attempts = 0;
    auto compile = [&] {
        ++attempts;
        return impl.compile_half_to_float(8);
    };
    EXPECT_EQ(impl.fetch(impl.f16_column_cache, size_key{8}, compile), nullptr);
    EXPECT_EQ(impl.fetch(impl.f16_column_cache, size_key{8}, compile), nullptr);
    EXPECT_EQ(attempts, 1);
}

} // namespace
} // namespace hnni::jit
