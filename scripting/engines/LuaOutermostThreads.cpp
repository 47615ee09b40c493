#include "scripting/engines/LuaOutermostThreads.h"

#include <lua.hpp>

#include <initializer_list>
#include <utility>

namespace LuaOutermostThreads
{
namespace
{
// The registry's key of the table whose keys, weak, are the threads the engine resumes itself.
const char outermostThreads = 0;

// Whether the thread at `index` (absolute) is one of them.
bool isOutermostAt (lua_State* L, int index)
{
    lua_rawgetp (L, LUA_REGISTRYINDEX, &outermostThreads);
    lua_pushvalue (L, index);
    const bool outermost = lua_rawget (L, -2) != LUA_TNIL;
    lua_pop (L, 2);
    return outermost;
}

bool isRunningOutermost (lua_State* L)
{
    lua_pushthread (L);
    const bool outermost = isOutermostAt (L, lua_gettop (L));
    lua_pop (L, 1);
    return outermost;
}

lua_State* threadArgument (lua_State* L)
{
    lua_State* co = lua_tothread (L, 1);
    luaL_argexpected (L, co != nullptr, 1, "thread");
    return co;
}

int yield (lua_State* L)
{
    if (isRunningOutermost (L))
    {
        lua_pushliteral (L, "attempt to yield from outside a coroutine");
        return lua_error (L);
    }
    return lua_yield (L, lua_gettop (L));
}

// coroutine.isyieldable, of the running coroutine or the one given.
int isYieldable (lua_State* L)
{
    if (lua_isnone (L, 1))
    {
        lua_pushboolean (L, ! isRunningOutermost (L) && lua_isyieldable (L));
        return 1;
    }
    lua_State* co = threadArgument (L);
    lua_pushboolean (L, ! isOutermostAt (L, 1) && lua_isyieldable (co));
    return 1;
}

int running (lua_State* L)
{
    lua_pushthread (L);
    lua_pushboolean (L, isOutermostAt (L, lua_gettop (L)));
    return 2;
}

// coroutine.resume around the one before (upvalue 1): an outermost thread is never suspended
// as far as the script can tell.
int resume (lua_State* L)
{
    threadArgument (L);
    if (isOutermostAt (L, 1))
    {
        lua_pushboolean (L, 0);
        lua_pushliteral (L, "cannot resume non-suspended coroutine");
        return 2;
    }
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, LUA_MULTRET);
    return lua_gettop (L);
}

// coroutine.close around the one before (upvalue 1): an outermost thread is running, or below
// the coroutines running.
int close (lua_State* L)
{
    lua_State* co = threadArgument (L);
    // Refused here, as Lua's own refuses, so that the message has the script's line.
    lua_Debug frame {};
    if (co == L)
        return luaL_error (L, "cannot close a running coroutine");
    if (isOutermostAt (L, 1) || (lua_status (co) == LUA_OK && lua_getstack (co, 0, &frame) != 0))
        return luaL_error (L, "cannot close a normal coroutine");
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, LUA_MULTRET);
    return lua_gettop (L);
}
} // namespace

void install (lua_State* L)
{
    lua_createtable (L, 0, 0);
    lua_createtable (L, 0, 1);
    lua_pushliteral (L, "k");
    lua_setfield (L, -2, "__mode");
    lua_setmetatable (L, -2);
    lua_rawsetp (L, LUA_REGISTRYINDEX, &outermostThreads);

    lua_getglobal (L, "coroutine");
    for (auto [name, function] : { std::pair<const char*, lua_CFunction> { "yield", yield }, { "isyieldable", isYieldable }, { "running", running } })
    {
        lua_pushcfunction (L, function);
        lua_setfield (L, -2, name);
    }
    for (auto [name, function] : { std::pair<const char*, lua_CFunction> { "resume", resume }, { "close", close } })
    {
        lua_getfield (L, -1, name);
        lua_pushcclosure (L, function, 1);
        lua_setfield (L, -2, name);
    }
    lua_pop (L, 1);
}

void mark (lua_State* thread)
{
    lua_rawgetp (thread, LUA_REGISTRYINDEX, &outermostThreads);
    lua_pushthread (thread);
    lua_pushboolean (thread, 1);
    lua_rawset (thread, -3);
    lua_pop (thread, 1);
}
} // namespace LuaOutermostThreads
