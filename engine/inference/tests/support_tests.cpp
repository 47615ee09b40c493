/*
 * Tests the low-level helpers without a model: aligned blocks, the pool of spare vectors, the byte
 * and reader-writer spinlocks and the benchmark timer. Each test builds its own objects, so the
 * order of the tests does not matter. Two of the lock tests start threads; a lock that was never
 * released would show there as a hang, not as a failed check.
 */
#include "engine/inference/backend_fallback.h"
#include "engine/inference/benchmark.h"
#include "engine/inference/memory.h"
#include "engine/inference/spinlock.h"
#include "engine/inference/vector_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace {

TEST(AlignedStorage, RoundsUpAndRefusesEmptyBlocks)
{
    void* block = hnni::aligned_alloc(64, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u);
    hnni::aligned_free(block);
    EXPECT_EQ(hnni::aligned_alloc(64, 0), nullptr);
    hnni::aligned_free(nullptr);
}

TEST(VectorPool, HandsOutTheLastReleasedFirstAndKeepsAtMostMaxSpare)
{
    hnni::backend_fallback backend;
    hnni::vector_pool pool(3, 2, 2);
    auto fresh = pool.acquire(&backend);
    EXPECT_EQ(fresh->size(), 3);

    auto a = backend.new_vector(3, true, false);
    auto b = backend.new_vector(3, true, false);
    auto c = backend.new_vector(3, true, false);
    // Noted before release sets the unique_ptr to null; the raw pointers serve only to recognise
    // the vectors when they come back.
    hnni::vector* a_raw = a.get();
    hnni::vector* b_raw = b.get();
    pool.release(a);
    pool.release(b);
    pool.release(c);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(c, nullptr) << "a full pool leaves the vector with the caller";
    EXPECT_EQ(pool.acquire(&backend).get(), b_raw);
    EXPECT_EQ(pool.acquire(&backend).get(), a_raw);
    EXPECT_EQ(pool.take_last(), nullptr);
}

TEST(SpinLock, TryLockFailsWhileHeld)
{
    hnni::spinlock_byte lock{0};
    EXPECT_TRUE(hnni::spinlock_try_lock(&lock));
    EXPECT_FALSE(hnni::spinlock_try_lock(&lock));
    EXPECT_EQ(lock.load(), 1);
    hnni::spinlock_unlock(&lock);
    EXPECT_TRUE(hnni::spinlock_try_lock(&lock));
}

TEST(SpinLock, ReadersShareAndAWriterWaitsForThemAll)
{
    hnni::rw_spinlock lock;
    lock.lock_shared();
    lock.lock_shared();
    std::atomic<bool> writer_in{false};
    std::thread writer([&] {
        lock.lock();
        writer_in = true;
        lock.unlock();
    });
    // One reader is still inside, so the check that follows holds whether or not the writer thread
    // has already begun to wait.
    lock.unlock_shared();
    EXPECT_FALSE(writer_in.load());
    lock.unlock_shared();
    writer.join();
    EXPECT_TRUE(writer_in.load());
}

TEST(SpinLock, ExclusiveSideSerialisesCounting)
{
    hnni::rw_spinlock lock;
    int counter = 0;
    auto work = [&] {
        // The increment is a plain one, so without mutual exclusion updates could be lost and the
        // total fall short of 4000.
        for (int i = 0; i < 2000; ++i) {
            lock.lock();
            ++counter;
            lock.unlock();
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    EXPECT_EQ(counter, 4000);
}

TEST(Benchmark, CallsNTimesAndRefusesAnEmptyFunction)
{
    int calls = 0;
    const double seconds = hnni::benchmark([&] { ++calls; }, 5);
    EXPECT_EQ(calls, 5);
    EXPECT_GE(seconds, 0.0);
    EXPECT_THROW(hnni::benchmark(std::function<void()>(), 1), std::bad_function_call);
}

} // namespace
