// Test helper: runs a call that may block on another thread, so that a test whose call never
// returns fails at its deadline instead of hanging the run. A call that misses its deadline is
// left behind on its detached thread.
#pragma once

#include "tools/testing/WaitBounds.h"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace ql::testing
{
template <typename Result>
class BlockingCall
{
public:
    template <typename Function>
    explicit BlockingCall (Function&& function)
    {
        auto promise = std::make_shared<std::promise<Result>>();
        future = promise->get_future();
        std::thread ([promise, f = std::forward<Function> (function)]() mutable {
            if constexpr (std::is_void_v<Result>)
            {
                f();
                promise->set_value();
            }
            else
            {
                promise->set_value (f());
            }
        }).detach();
    }

    bool finishesWithin (std::chrono::milliseconds deadline) { return future.wait_for (deadline) == std::future_status::ready; }
    // For a call that must return: only a call that never does misses this bound.
    bool finishes() { return finishesWithin (std::chrono::milliseconds (eventTimeoutMs)); }
    Result get() { return future.get(); }

private:
    std::future<Result> future;
};
} // namespace ql::testing
