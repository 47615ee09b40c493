#include "scripting/engines/LuaStopUnwinding.h"

#include "scripting/engines/LuaScriptStack.h"
#include "scripting/engines/LuaStopQuestion.h"
#include "scripting/engines/ScriptMemory.h"

#include <lua.hpp>

#include <initializer_list>
#include <utility>

namespace
{
using LuaStopUnwinding::Engine;
using LuaStopUnwinding::ScopedThread;

Engine& engineAt (lua_State* L, int upvalue) { return *static_cast<Engine*> (lua_touserdata (L, lua_upvalueindex (upvalue))); }

// The registry's table of the coroutines that died while the run was stopping: each thread under
// its address, held weakly, so that its entry goes with it.
const char endedByStopKey = 0;

bool endedByStop (lua_State* L, lua_State* co)
{
    lua_rawgetp (L, LUA_REGISTRYINDEX, &endedByStopKey);
    const bool ended = lua_rawgetp (L, -1, co) != LUA_TNIL;
    lua_pop (L, 2);
    return ended;
}

// `co` is at `index` of L.
void markEndedByStop (lua_State* L, Engine& engine, int index)
{
    const ScriptMemory::ScopedHostCode unlimited (engine.getRunMemory());
    const int thread = lua_absindex (L, index);
    lua_rawgetp (L, LUA_REGISTRYINDEX, &endedByStopKey);
    lua_pushvalue (L, thread);
    lua_rawsetp (L, -2, lua_tothread (L, thread));
    lua_pop (L, 1);
}

// Lua's own resume of the coroutine at `index` of L with the `argumentCount` values on top of L:
// the number of results moved to L, or -1 with the error on top. A coroutine that dies while the
// run is stopping is remembered, whatever raised its error.
int resumeThread (lua_State* L, Engine& engine, int index, int argumentCount)
{
    lua_State* co = lua_tothread (L, index);
    if (! lua_checkstack (co, argumentCount))
    {
        lua_pushliteral (L, "too many arguments to resume");
        return -1;
    }
    lua_xmove (L, co, argumentCount);
    int results = 0;
    int status;
    {
        const ScopedThread running (engine, co);
        status = lua_resume (co, L, argumentCount, &results);
    }
    if (status != LUA_OK && status != LUA_YIELD && engine.isRunStopping())
        markEndedByStop (L, engine, index);
    if (status == LUA_OK || status == LUA_YIELD)
    {
        if (! lua_checkstack (L, results + 1))
        {
            lua_pop (co, results);
            lua_pushliteral (L, "too many results to resume");
            return -1;
        }
        lua_xmove (co, L, results);
        return results;
    }
    lua_xmove (co, L, 1);
    return -1;
}

// Closes the pending to-be-closed variables of `co`; an error is moved to L's top. None once the
// run is stopping, since a coroutine the stop ended would run them with the hook off. Those of a
// coroutine that died while its run was stopping stay unclosed for good, in any later run too
// (Lua never turns the hook back on for one the stop ended in the hook), and closing it fails
// with the stop.
int closeThread (lua_State* L, Engine& engine, lua_State* co)
{
    if (engine.isRunStopping())
        return luaL_error (L, "%s", LuaStopQuestion::stoppedMessage);
    if (endedByStop (L, co))
    {
        lua_pushstring (L, LuaStopQuestion::stoppedMessage);
        return LUA_ERRRUN;
    }
    int status;
    {
        const ScopedThread running (engine, co);
        status = lua_resetthread (co);
    }
    if (status != LUA_OK)
        lua_xmove (co, L, 1);
    return status;
}

lua_State* coroutineArgument (lua_State* L)
{
    lua_State* co = lua_tothread (L, 1);
    luaL_argexpected (L, co != nullptr, 1, "thread");
    return co;
}

// coroutine.resume (the engine is upvalue 1).
int resume (lua_State* L)
{
    coroutineArgument (L);
    const int results = resumeThread (L, engineAt (L, 1), 1, lua_gettop (L) - 1);
    if (results < 0)
    {
        lua_pushboolean (L, 0);
        lua_insert (L, -2);
        return 2;
    }
    lua_pushboolean (L, 1);
    lua_insert (L, -(results + 1));
    return results + 1;
}

// The function coroutine.wrap gives (the coroutine is upvalue 1, the engine upvalue 2).
int resumeWrapped (lua_State* L)
{
    lua_State* co = lua_tothread (L, lua_upvalueindex (1));
    auto& engine = engineAt (L, 2);
    const int results = resumeThread (L, engine, lua_upvalueindex (1), lua_gettop (L));
    if (results >= 0)
        return results;
    int status = lua_status (co);
    if (status != LUA_OK && status != LUA_YIELD) // the coroutine failed: it is closed
        status = closeThread (L, engine, co);
    if (status != LUA_ERRMEM && lua_type (L, -1) == LUA_TSTRING)
    {
        luaL_where (L, 1);
        lua_insert (L, -2);
        lua_concat (L, 2);
    }
    return lua_error (L);
}

// coroutine.wrap (the engine is upvalue 1).
int wrap (lua_State* L)
{
    luaL_checktype (L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread (L);
    lua_pushvalue (L, 1);
    lua_xmove (L, co, 1);
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_pushcclosure (L, resumeWrapped, 2);
    return 1;
}

// coroutine.close (the engine is upvalue 1), with Lua's names for the states it refuses.
int close (lua_State* L)
{
    lua_State* co = coroutineArgument (L);
    const char* refused = nullptr;
    if (co == L)
        refused = "running";
    else if (lua_status (co) == LUA_OK)
    {
        lua_Debug frame {};
        if (lua_getstack (co, 0, &frame) != 0)
            refused = "normal";
    }
    if (refused != nullptr)
        return luaL_error (L, "cannot close a %s coroutine", refused);

    if (closeThread (L, engineAt (L, 1), co) == LUA_OK)
    {
        lua_pushboolean (L, 1);
        return 1;
    }
    lua_pushboolean (L, 0);
    lua_insert (L, -2);
    return 2;
}

// The message handler a script gives xpcall (upvalue 1; the engine upvalue 2), whether written
// in Lua or in C, skipped once the run is stopping: the message goes on as it is. Lua calls it
// with the hook off when the stop was raised from the hook, and a handler in C (tostring, pcall,
// require...) may reach the script's code through a metamethod or a function the script set.
int handleMessage (lua_State* L)
{
    if (engineAt (L, 2).isRunStopping())
        return 1;
    const LuaScriptStack::ScopedHandlerFrame hidden (L);
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, 1);
    return 1;
}

int finishProtectedCall (lua_State* L, int status, lua_KContext extra)
{
    if (status != LUA_OK && status != LUA_YIELD)
    {
        lua_pushboolean (L, 0);
        lua_pushvalue (L, -2);
        return 2;
    }
    return lua_gettop (L) - (int) extra;
}

// xpcall (the engine is upvalue 1), as Lua's own with the handler behind handleMessage, and no
// frame of the original between the script and its function.
int protectedCall (lua_State* L)
{
    const int count = lua_gettop (L);
    luaL_checktype (L, 2, LUA_TFUNCTION);
    lua_pushvalue (L, 2);
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_pushcclosure (L, handleMessage, 2);
    lua_replace (L, 2);
    lua_pushboolean (L, 1);
    lua_pushvalue (L, 1);
    lua_rotate (L, 3, 2); // true and the function below the function's arguments
    const int status = lua_pcallk (L, count - 2, LUA_MULTRET, 2, 2, finishProtectedCall);
    return finishProtectedCall (L, status, 2);
}
} // namespace

void LuaStopUnwinding::install (lua_State* L, Engine& engine)
{
    lua_createtable (L, 0, 0);
    lua_createtable (L, 0, 1);
    lua_pushliteral (L, "v");
    lua_setfield (L, -2, "__mode");
    lua_setmetatable (L, -2);
    lua_rawsetp (L, LUA_REGISTRYINDEX, &endedByStopKey);
    LuaScriptStack::hideFramesOf (handleMessage);

    lua_pushlightuserdata (L, &engine);
    lua_pushcclosure (L, protectedCall, 1);
    lua_setglobal (L, "xpcall");

    lua_getglobal (L, "coroutine");
    for (auto [name, function] : { std::pair<const char*, lua_CFunction> { "resume", resume }, { "wrap", wrap }, { "close", close } })
    {
        lua_pushlightuserdata (L, &engine);
        lua_pushcclosure (L, function, 1);
        lua_setfield (L, -2, name);
    }
    lua_pop (L, 1);
}
