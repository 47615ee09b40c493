#include "engine/inference/background_writer.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

// The writes run one after another on one thread of their own, which on Linux is a batch
// thread: woken by a loading voice, it waits for a core rather than take the loader's.
TEST(BackgroundWriter, WritesRunOnOneBatchThreadBesideTheCaller)
{
    std::thread::id first, second;
    int policy = -1;
    auto one = hnni::write_in_background([&] { first = std::this_thread::get_id(); });
    auto two = hnni::write_in_background([&] {
        second = std::this_thread::get_id();
#if defined(__linux__)
        policy = sched_getscheduler(0);
#endif
    });
    one.get();
    two.get();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
#if defined(__linux__)
    EXPECT_EQ(policy, SCHED_BATCH);
#endif
}

} // namespace
