// The coroutine functions that tell where a coroutine begins, as Lua has them: the studio runs
// each run of the script (and each finalizer) as a coroutine of its own, resumed by the engine,
// where the script sees the program's main thread. There coroutine.yield refuses, as it does
// outside any coroutine, instead of quietly ending the run; coroutine.isyieldable says false and
// coroutine.running says main. The studio's own waits yield from C and are not affected.
#pragma once

struct lua_State;

namespace LuaOutermostThreads
{
// What the functions ask of the engine (message thread only).
class Engine
{
public:
    virtual ~Engine() = default;
    // Whether the engine began `thread` for a run or a finalizer.
    virtual bool isOutermost (lua_State* thread) const = 0;
};

// Replaces coroutine.yield, isyieldable and running; `engine` must outlive the state.
void install (lua_State* L, Engine& engine);
} // namespace LuaOutermostThreads
