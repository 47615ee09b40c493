#include "scripting/engines/LuaPollSignal.h"

#include <atomic>
#include <mutex>

namespace
{
std::atomic<lua_State*> target { nullptr };
std::atomic<lua_Hook> pollHook { nullptr };
std::atomic<bool> requested { false };

// Only lock-free atomics and lua_sethook: both are safe in a signal handler.
void pollAtNextInstruction (int)
{
    requested = true;
    if (auto* thread = target.load())
        lua_sethook (thread, pollHook.load(), LuaPollSignal::pollMask, 1);
}
} // namespace

void LuaPollSignal::install (lua_Hook hook)
{
    static_assert (std::atomic<lua_State*>::is_always_lock_free && std::atomic<lua_Hook>::is_always_lock_free
                   && std::atomic<bool>::is_always_lock_free);
    static std::once_flag installed;
    std::call_once (installed, [hook] {
        pollHook = hook;
        struct sigaction action {};
        action.sa_handler = pollAtNextInstruction;
        action.sa_flags = SA_RESTART; // the thread's system calls go on as if nothing happened
        sigemptyset (&action.sa_mask);
        sigaction (LuaPollSignal::number, &action, nullptr);
    });
}

lua_Hook LuaPollSignal::hook() { return pollHook.load(); }

lua_State* LuaPollSignal::setTarget (lua_State* thread) { return target.exchange (thread); }

bool LuaPollSignal::isRequested() { return requested.load(); }

void LuaPollSignal::clearRequest() { requested = false; }

void LuaPollSignal::send (pthread_t thread) { pthread_kill (thread, LuaPollSignal::number); }
