// The coroutine functions that tell where a coroutine begins, as Lua has them: the studio runs
// each run of the script (and each finalizer) as a coroutine of its own, resumed by the engine,
// where the script sees the program's main thread. There coroutine.yield refuses, as it does
// outside any coroutine, instead of quietly ending the run; coroutine.isyieldable says false and
// coroutine.running says main; and coroutine.resume and coroutine.close refuse such a thread,
// however long the script kept it, so that only the engine goes on with a run that waits.
// The studio's own waits yield from C and are not affected. Message thread only.
#pragma once

struct lua_State;

namespace LuaOutermostThreads
{
// Replaces coroutine.yield, isyieldable, running, resume and close, the latter two around the
// ones installed before.
void install (lua_State* L);

// `thread`, just made, is one the engine itself resumes, for a run or a finalizer.
void mark (lua_State* thread);
} // namespace LuaOutermostThreads
