// Has the Lua thread that runs on the engines' thread poll at its next instruction once a run's
// deadline has passed, even while it sits in a long built-in call: a timer of the system
// (LuaPollTimer) sends a signal to that thread at the deadline, and the handler sets the running
// Lua thread's hook, as Lua allows a handler to (its own interpreter stops a script on an
// interrupt so). No thread of ours waits for the deadline, and nothing touches the interpreter's
// state from another thread.
#pragma once

#include <lua.hpp>

#include <csignal>

#include <pthread.h>

namespace LuaPollSignal
{
// Ignored by default, so a stray one does no harm; nothing else in the studio uses it.
inline constexpr int number = SIGURG;

// The hook's events when a thread polls at once: its next instruction, or its next call of any
// function (a built-in may call C functions back without an instruction between them).
inline constexpr int pollMask = LUA_MASKCOUNT | LUA_MASKCALL;

// Installs the handler (once), which sets `hook` to run at the next instruction or call.
void install (lua_Hook hook);
// The hook installed.
lua_Hook hook();
// The Lua thread that runs from now on (null when none), to be set by the thread it runs on;
// returns the one it replaces.
lua_State* setTarget (lua_State* thread);
// Whether a signal has come since the request was last cleared: a hook set in between may have
// replaced the one the handler set.
bool isRequested();
void clearRequest();
// Sends the signal to `thread` now, as a timer does at its deadline: a test's way of saying that
// the deadline has passed, from any thread.
void send (pthread_t thread);
} // namespace LuaPollSignal
