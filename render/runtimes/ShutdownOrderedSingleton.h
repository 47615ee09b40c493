// Keeps a process-wide object that any thread may create on first use, and that the application
// deletes at shutdown in the order it chooses, while the framework is still there. One still
// alive at exit goes then, before the statics its construction made (the framework's leak
// counters among them), as a function-local static would. The object must not ask for itself
// while it is being made.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

template <typename Type>
class ShutdownOrderedSingleton
{
public:
    template <typename Make>
    static Type& get (Make make)
    {
        if (auto* existing = instance.load())
            return *existing;
        const std::lock_guard<std::mutex> guard (lock);
        if (auto* existing = instance.load())
            return *existing;
        instance.store (make());
        std::atexit (&erase);
        return *instance.load();
    }

    // Deleted outside the lock, so that its destructor may stop threads that still ask for it.
    static void erase()
    {
        std::unique_ptr<Type> gone;
        {
            const std::lock_guard<std::mutex> guard (lock);
            gone.reset (instance.exchange (nullptr));
        }
    }

private:
    static inline std::mutex lock;
    static inline std::atomic<Type*> instance { nullptr };
};
