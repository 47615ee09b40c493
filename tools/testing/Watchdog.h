// Test helper: runs a call that a fault would leave waiting forever, with a watchdog that ends
// the wait instead, so the test fails, naming what was waited for, rather than hanging.
#pragma once

#include "tools/testing/WaitBounds.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ql::testing
{
// Runs `work` on the calling thread. Should it not have returned within `timeoutMs`, `rescue`
// runs on the watchdog's thread to end whatever `work` waits for. Returns whether it had to.
inline bool neededRescue(const std::function<void()>& work, const std::function<void()>& rescue, int timeoutMs = eventTimeoutMs)
{
    std::mutex mutex;
    std::condition_variable returnedSignal;
    bool returned = false;
    bool rescued = false; // read only after the watchdog has been joined
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (returnedSignal.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return returned; }))
            return;
        lock.unlock();
        rescued = true;
        rescue();
    });
    work();
    {
        const std::lock_guard lock(mutex);
        returned = true;
    }
    returnedSignal.notify_one();
    watchdog.join();
    return rescued;
}
} // namespace ql::testing
