// The stack of a Lua thread as the script sees it, without the frames of the studio's own that
// run a message handler (LuaStopUnwinding): levels count only the script's frames, so that a
// handler's debug.getinfo(2) and debug.traceback(m, 2) find the function that failed, as in Lua.
// Message thread only.
#pragma once

#include <lua.hpp>

namespace LuaScriptStack
{
// The frames of this C function are hidden from scripts while a ScopedHandlerFrame marks them.
void hideFramesOf (lua_CFunction function);

// Marks a frame of the hidden function as running on thread L while it lives.
class ScopedHandlerFrame
{
public:
    explicit ScopedHandlerFrame (lua_State* L);
    ~ScopedHandlerFrame();
    ScopedHandlerFrame (const ScopedHandlerFrame&) = delete;
    ScopedHandlerFrame& operator= (const ScopedHandlerFrame&) = delete;

private:
    lua_State* const thread;
};

// The level of thread L's stack, as lua_getstack counts, that the script calls `level`.
int stackLevel (lua_State* L, int level);
// debug.traceback as Lua's own, over the script's frames.
int traceback (lua_State* L);
} // namespace LuaScriptStack
