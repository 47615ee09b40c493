// Has the Lua thread that runs on the engines' thread poll at its next instruction once a run's
// deadline has passed, even while it sits in a long built-in call: at the run's poll signal
// (RunPollSignal) the handler sets the running Lua thread's hook, as Lua allows a handler to (its
// own interpreter stops a script on an interrupt so).
#pragma once

#include "scripting/engines/RunPollSignal.h"

#include <lua.hpp>

namespace LuaPollSignal
{
inline constexpr int number = RunPollSignal::number;

// The hook's events when a thread polls at once: its next instruction, or its next call of any
// function (a built-in may call C functions back without an instruction between them).
inline constexpr int pollMask = LUA_MASKCOUNT | LUA_MASKCALL;

// Installs the signal's handler (once), which sets `hook` to run at the next instruction or call.
void install (lua_Hook hook);
// The hook installed.
lua_Hook hook();
// The Lua thread that runs from now on (null when none), to be set by the thread it runs on;
// returns the one it replaces.
lua_State* setTarget (lua_State* thread);
// Whether a signal has come since the request was last cleared: a hook set in between may have
// replaced the one the handler set.
inline bool isRequested() { return RunPollSignal::isRequested(); }
inline void clearRequest() { RunPollSignal::clearRequest(); }
inline void send (pthread_t thread) { RunPollSignal::send (thread); }
} // namespace LuaPollSignal
