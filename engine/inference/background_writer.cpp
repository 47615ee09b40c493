#include "engine/inference/background_writer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace hnni {

namespace {

class writer_thread {
public:
    ~writer_thread()
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

    std::future<void> add(std::function<void()> write)
    {
        std::packaged_task<void()> task(std::move(write));
        std::future<void> done = task.get_future();
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            if (!m_thread.joinable()) {
                try {
                    m_thread = std::thread([this] { run(); });
                } catch (const std::system_error&) {
                    task();
                    return done;
                }
            }
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
        return done;
    }

private:
    void run()
    {
#if defined(__linux__)
        // A batch thread never preempts the thread that woke it: a voice's load, which hands its
        // cache here as one of its last steps, runs on to its end instead of waiting on its own
        // core while the file is written. Where the call is refused the thread stays as it was.
        const sched_param batch{};
        pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch);
#endif
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            std::packaged_task<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            hold.unlock();
            task(); // an exception lands in the task's future
            hold.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace

std::future<void> write_in_background(std::function<void()> write)
{
    static writer_thread writer;
    return writer.add(std::move(write));
}

} // namespace hnni
