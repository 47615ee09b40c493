#include "engine/inference/background_writer.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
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

#if defined(__linux__)
// Writes that each wait, once started, until the test lets them end.
class gated_writes {
public:
    std::function<void()> next()
    {
        const int number = ++m_queued;
        return [this, number] {
            std::unique_lock<std::mutex> hold(m_lock);
            m_started = number;
            m_changed.notify_all();
            m_changed.wait(hold, [&] { return m_released >= number; });
        };
    }

    // False when neither the write nor `other` came within the test's patience.
    bool await_start(int number, const std::atomic<bool>& other)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(ql::testing::eventTimeoutMs), [&] { return m_started >= number || other; });
    }

    void release(int number)
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_released = number;
        m_changed.notify_all();
    }

    // Wakes await_start for `other`.
    void poke()
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_changed.notify_all();
    }

    int started_unlocked() const { return m_started; }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_queued = 0, m_started = 0, m_released = 0;
};

// Set by a fork's first prepare handler: registered after the writer's, it runs before it.
std::atomic<pid_t> forking_thread{0};
std::atomic<bool> fork_preparing{false};

bool thread_sleeps(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto state = line.rfind(") ");
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'S';
}

// The studio forks to open links and files: a fork waits for the write under way, not for every
// write queued behind it. The child reports how many writes had started when it was forked.
TEST(BackgroundWriter, AForkWaitsOnlyForTheWriteInProgress)
{
    hnni::write_in_background([] {}).wait(); // the writer and its fork handlers exist
    static const int registered = pthread_atfork(
        [] {
            if (forking_thread == gettid())
                fork_preparing = true;
        },
        nullptr, nullptr);
    ASSERT_EQ(registered, 0);

    constexpr int queued = 5;
    gated_writes writes;
    std::vector<std::future<void>> done;
    for (int k = 0; k < queued; ++k)
        done.push_back(hnni::write_in_background(writes.next()));
    const std::atomic<bool> never{false};
    ASSERT_TRUE(writes.await_start(1, never)) << "the first write never started";

    std::atomic<bool> forked{false};
    int child_status = -1;
    std::thread forker([&] {
        forking_thread = gettid();
        const pid_t child = fork();
        if (child == 0)
            _exit(writes.started_unlocked());
        waitpid(child, &child_status, 0);
        forked = true;
        writes.poke();
    });

    // The first write ends only once the fork waits for it in the writer's handler.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::milliseconds(ql::testing::eventTimeoutMs);
    while (!(fork_preparing && thread_sleeps(forking_thread)) && std::chrono::steady_clock::now() < patience)
        std::this_thread::yield();
    EXPECT_TRUE(fork_preparing && thread_sleeps(forking_thread)) << "the fork never waited for the write in progress";

    // Each write that starts before the fork is let end, so the test ends either way.
    for (int k = 1; k <= queued && !forked; ++k) {
        if (k > 1) {
            ASSERT_TRUE(writes.await_start(k, forked)) << "neither write " << k << " nor the fork came";
        }
        if (!forked)
            writes.release(k);
    }
    forker.join();
    writes.release(queued);
    for (auto& write : done)
        write.get();

    ASSERT_TRUE(WIFEXITED(child_status));
    EXPECT_EQ(WEXITSTATUS(child_status), 1) << "writes that had started when the fork was made";
}
#endif

} // namespace
