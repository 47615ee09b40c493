#include "scripting/engines/LuaPollSignal.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace
{
// Ignored by default, so a stray one does no harm; nothing else in the studio uses it.
constexpr int pollSignal = SIGURG;

std::atomic<lua_State*> target { nullptr };
std::atomic<lua_Hook> pollHook { nullptr };

void pollAtNextInstruction (int)
{
    if (auto* thread = target.load())
        lua_sethook (thread, pollHook.load(), LUA_MASKCOUNT, 1);
}
} // namespace

void LuaPollSignal::install (lua_Hook hook)
{
    static std::once_flag installed;
    std::call_once (installed, [hook] {
        pollHook = hook;
        struct sigaction action {};
        action.sa_handler = pollAtNextInstruction;
        action.sa_flags = SA_RESTART; // the thread's system calls go on as if nothing happened
        sigemptyset (&action.sa_mask);
        sigaction (pollSignal, &action, nullptr);
    });
}

lua_State* LuaPollSignal::setTarget (lua_State* thread) { return target.exchange (thread); }

void LuaPollSignal::send (pthread_t runsOn) { pthread_kill (runsOn, pollSignal); }
