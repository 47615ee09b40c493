#include "engine/inference/background_writer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <pthread.h>
#if defined(__linux__)
#include <sched.h>
#endif

namespace hnni {

namespace {

class writer_thread {
public:
    writer_thread()
    {
        // A child forked from this process has none of its threads: it must not wait on this
        // one, and starts a writer of its own when it writes.
        static const int registered = pthread_atfork([] { if (auto* writer = instance()) writer->before_fork(); },
                                                     [] { if (auto* writer = instance()) writer->after_fork_in_parent(); },
                                                     [] { if (auto* writer = instance()) writer->after_fork_in_child(); });
        (void)registered;
        instance() = this;
    }

    ~writer_thread()
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
        instance() = nullptr;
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
    // The writer being served; null before it is made and after it is gone, when a fork has
    // nothing to take care of.
    static writer_thread*& instance()
    {
        static writer_thread* current = nullptr;
        return current;
    }

    // The lock is held across the fork, and no write is half done: the child finds the queue
    // whole and no write's result half set. The writer starts no further write while a fork
    // waits, so a fork waits for the write in progress only, not for the whole queue.
    void before_fork()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_forks_waiting;
        m_idle.wait(hold, [this] { return !m_writing; });
        hold.release();
    }

    void after_fork_in_parent()
    {
        --m_forks_waiting;
        m_lock.unlock();
        m_wake.notify_one();
    }

    // The writes queued are the parent's, which the parent goes on with: the child drops them
    // (whoever waits for one in the child stops waiting). The parent's thread is not the
    // child's to join or detach, nor are the parent's waits on the conditions the child's to
    // end: those objects are made anew in place, without the destructors that would wait.
    void after_fork_in_child()
    {
        std::deque<std::packaged_task<void()>> parents;
        parents.swap(m_tasks);
        m_forks_waiting = 0;
        remake_in_place(m_thread);
        remake_in_place(m_wake);
        remake_in_place(m_idle);
        m_lock.unlock();
    }

    template <typename T>
    static void remake_in_place(T& object)
    {
        ::new (static_cast<void*>(std::addressof(object))) T();
    }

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
            m_wake.wait(hold, [this] { return m_tasks.empty() ? m_stopping : m_forks_waiting == 0; });
            if (m_tasks.empty())
                return;
            std::packaged_task<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_writing = true;
            hold.unlock();
            task(); // an exception lands in the task's future
            hold.lock();
            m_writing = false;
            m_idle.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::packaged_task<void()>> m_tasks;
    bool m_stopping = false;
    bool m_writing = false; // a task runs, outside the lock
    int m_forks_waiting = 0; // forks waiting in before_fork for the write in progress to end
    std::thread m_thread;
};

} // namespace

std::future<void> write_in_background(std::function<void()> write)
{
    static writer_thread writer;
    return writer.add(std::move(write));
}

} // namespace hnni
