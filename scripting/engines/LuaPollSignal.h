// Has the Lua thread that runs on the engines' thread poll at its next instruction when another
// thread asks: a signal sent to the engines' thread sets that Lua thread's hook from the signal
// handler, as Lua allows a handler to (its own interpreter stops a script on an interrupt so),
// and nothing touches the interpreter's state from another thread.
#pragma once

#include <lua.hpp>

#include <pthread.h>

namespace LuaPollSignal
{
// Installs the handler (once), which sets `hook` to run at the next instruction.
void install (lua_Hook hook);
// The Lua thread that runs from now on (null when none), to be set by the thread it runs on;
// returns the one it replaces.
lua_State* setTarget (lua_State* thread);
// Has the target poll soon: sends the signal to `runsOn`, from any thread.
void send (pthread_t runsOn);
} // namespace LuaPollSignal
