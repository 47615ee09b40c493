#include "model/JoiningThreadPool.h"

#include <condition_variable>
#include <mutex>
#include <vector>

JoiningThreadPool::~JoiningThreadPool()
{
    removeAllJobs (true, -1);

    // The framework gives no access to its pool's threads: each thread takes one job that names it
    // and holds it until every thread has one, so each is named exactly once.
    const auto numThreads = (size_t) getNumThreads();
    std::mutex lock;
    std::condition_variable allNamed;
    std::vector<juce::Thread*> threads;
    for (size_t i = 0; i < numThreads; ++i)
        addJob ([&] {
            std::unique_lock held (lock);
            threads.push_back (juce::Thread::getCurrentThread());
            allNamed.notify_all();
            allNamed.wait (held, [&] { return threads.size() == numThreads; });
        });
    {
        std::unique_lock held (lock);
        allNamed.wait (held, [&] { return threads.size() == numThreads; });
    }
    removeAllJobs (false, -1);
    for (auto* thread : threads)
        thread->stopThread (-1);
}
