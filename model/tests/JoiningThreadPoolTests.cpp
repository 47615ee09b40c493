#include "model/JoiningThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
// Keeps one processor from every ordinary thread pinned to it: a real-time thread spinning there.
class ProcessorHog
{
public:
    // False where real-time scheduling is not permitted.
    bool start (int processor, std::chrono::milliseconds length)
    {
        std::atomic<int> started { 0 };
        hog = std::thread ([&started, processor, length] {
            cpu_set_t set;
            CPU_ZERO (&set);
            CPU_SET (processor, &set);
            const sched_param realTime { 1 };
            if (sched_setaffinity (0, sizeof (set), &set) != 0 || pthread_setschedparam (pthread_self(), SCHED_FIFO, &realTime) != 0)
            {
                started = -1;
                return;
            }
            started = 1;
            for (const auto until = std::chrono::steady_clock::now() + length; std::chrono::steady_clock::now() < until;)
            {
            }
        });
        while (started == 0)
            std::this_thread::yield();
        return started == 1;
    }
    ~ProcessorHog()
    {
        if (hog.joinable())
            hog.join();
    }

private:
    std::thread hog;
};
} // namespace

// A pool thread that cannot run for longer than the framework allows it to end (as on a busy
// machine) is waited for: the framework's own pool would kill it.
TEST (JoiningThreadPool, AThreadSlowToEndIsJoinedNotKilled)
{
    const int processor = 0;
    std::atomic<bool> killed { false };
    struct KillWatch : juce::Logger
    {
        explicit KillWatch (std::atomic<bool>& k) : killed (k) {}
        void logMessage (const juce::String& message) override { killed = killed || message.contains ("killing thread"); }
        std::atomic<bool>& killed;
    } watch (killed);
    juce::Logger::setCurrentLogger (&watch);

    bool permitted = true;
    {
        auto pool = std::make_unique<JoiningThreadPool> (1);
        std::atomic<pid_t> worker { 0 };
        pool->addJob ([&worker] { worker = (pid_t) syscall (SYS_gettid); });
        while (worker == 0)
            std::this_thread::yield();
        cpu_set_t set;
        CPU_ZERO (&set);
        CPU_SET (processor, &set);
        ASSERT_EQ (sched_setaffinity (worker, sizeof (set), &set), 0);

        ProcessorHog hog;
        permitted = hog.start (processor, std::chrono::milliseconds (900));
        pool.reset();
    }
    juce::Logger::setCurrentLogger (nullptr);
    if (! permitted)
        GTEST_SKIP() << "real-time scheduling is not permitted here";
    EXPECT_FALSE (killed);
}
