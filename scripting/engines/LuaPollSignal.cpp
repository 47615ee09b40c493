/*
 * Holds the running Lua thread and the hook in two atomics, which the poll signal's handler reads
 * to arm that hook on that thread.
 */
#include "scripting/engines/LuaPollSignal.h"

#include <atomic>

namespace
{
std::atomic<lua_State*> target { nullptr };
std::atomic<lua_Hook> pollHook { nullptr };

// Only lock-free atomics and lua_sethook: both are safe in a signal handler.
void pollAtNextInstruction()
{
    if (auto* thread = target.load())
        lua_sethook (thread, pollHook.load(), LuaPollSignal::pollMask, 1);
}
} // namespace

void LuaPollSignal::install (lua_Hook hook)
{
    static_assert (std::atomic<lua_State*>::is_always_lock_free && std::atomic<lua_Hook>::is_always_lock_free);
    // Stored before the action is set, so the handler finds a hook: lua_sethook given null would
    // turn hooks off.
    pollHook = hook;
    RunPollSignal::setAction (pollAtNextInstruction);
    RunPollSignal::install();
}

lua_Hook LuaPollSignal::hook() { return pollHook.load(); }

lua_State* LuaPollSignal::setTarget (lua_State* thread) { return target.exchange (thread); }
