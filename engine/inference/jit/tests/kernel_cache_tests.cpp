#include "engine/inference/jit/backend_impl.h"
#include "engine/inference/jit/kernel_cache.h"

#include <gtest/gtest.h>

#include <atomic>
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
    std::vector<unary_kernel> results(threads);
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Start together so that the misses overlap.
            waiting.fetch_add(1);
            while (waiting.load() < threads)
                std::this_thread::yield();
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
