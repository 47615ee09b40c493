#include "scripting/engines/RunPollSignal.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<RunPollSignal::Action> action { nullptr };
std::atomic<bool> requested { false };

// Only lock-free atomics and the action, which promises to be safe in a signal handler.
void raiseRequest (int)
{
    requested = true;
    if (auto* act = action.load())
        act();
}
} // namespace

void RunPollSignal::install()
{
    static_assert (std::atomic<Action>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    static std::once_flag installed;
    std::call_once (installed, [] {
        struct sigaction handler {};
        handler.sa_handler = raiseRequest;
        handler.sa_flags = SA_RESTART; // the thread's system calls go on as if nothing happened
        sigemptyset (&handler.sa_mask);
        sigaction (number, &handler, nullptr);
    });
}

RunPollSignal::Action RunPollSignal::setAction (Action next) { return action.exchange (next); }

bool RunPollSignal::isRequested() { return requested.load(); }

void RunPollSignal::clearRequest() { requested = false; }

void RunPollSignal::send (pthread_t thread) { pthread_kill (thread, number); }
