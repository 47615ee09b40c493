#include "scripting/engines/LuaOutermostThreads.h"

#include <lua.hpp>

#include <initializer_list>
#include <utility>

namespace LuaOutermostThreads
{
namespace
{
const Engine& engineOfCall (lua_State* L) { return *static_cast<const Engine*> (lua_touserdata (L, lua_upvalueindex (1))); }

// coroutine.yield (the engine is upvalue 1).
int yield (lua_State* L)
{
    if (engineOfCall (L).isOutermost (L))
    {
        lua_pushliteral (L, "attempt to yield from outside a coroutine");
        return lua_error (L);
    }
    return lua_yield (L, lua_gettop (L));
}

// coroutine.isyieldable (the engine is upvalue 1), of the running coroutine or the one given.
int isYieldable (lua_State* L)
{
    lua_State* co = L;
    if (! lua_isnone (L, 1))
    {
        co = lua_tothread (L, 1);
        luaL_argexpected (L, co != nullptr, 1, "thread");
    }
    lua_pushboolean (L, ! engineOfCall (L).isOutermost (co) && lua_isyieldable (co));
    return 1;
}

// coroutine.running (the engine is upvalue 1).
int running (lua_State* L)
{
    lua_pushthread (L);
    lua_pushboolean (L, engineOfCall (L).isOutermost (L));
    return 2;
}
} // namespace

void install (lua_State* L, Engine& engine)
{
    lua_getglobal (L, "coroutine");
    for (auto [name, function] : { std::pair<const char*, lua_CFunction> { "yield", yield }, { "isyieldable", isYieldable }, { "running", running } })
    {
        lua_pushlightuserdata (L, &engine);
        lua_pushcclosure (L, function, 1);
        lua_setfield (L, -2, name);
    }
    lua_pop (L, 1);
}
} // namespace LuaOutermostThreads
