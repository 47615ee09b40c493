#include "scripting/engines/LuaLibraries.h"

#include "scripting/engines/LuaChunkReader.h"
#include "scripting/engines/LuaLongCalls.h"
#include "scripting/engines/LuaOriginalCall.h"
#include "scripting/engines/LuaRegularFiles.h"
#include "scripting/engines/LuaScriptStack.h"
#include "scripting/engines/LuaStopQuestion.h"
#include "scripting/engines/LuaStringPatterns.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>
#include <string_view>

namespace
{
// What scripts may not use says so when called, rather than "attempt to call a nil value".
int withheld (lua_State* L) { return luaL_error (L, "%s is not available to scripts", lua_tostring (L, lua_upvalueindex (1))); }

void pushWithheld (lua_State* L, const char* table, const char* name)
{
    lua_pushfstring (L, "%s.%s", table, name);
    lua_pushcclosure (L, withheld, 1);
}

void withhold (lua_State* L, const char* table, std::initializer_list<const char*> names)
{
    if (lua_getglobal (L, table) == LUA_TTABLE)
        for (auto* name : names)
        {
            pushWithheld (L, table, name);
            lua_setfield (L, -2, name);
        }
    lua_pop (L, 1);
}

// debug.getinfo (the original is upvalue 1) without the function a level runs: that may be an
// original the sandbox wrapped, which a script would call past its guard.
int getInfoWithoutFunction (lua_State* L)
{
    const bool ofThread = lua_type (L, 1) == LUA_TTHREAD;
    const int options = ofThread ? 3 : 2;
    std::string kept = lua_isnoneornil (L, options) ? "lnSrtu" : luaL_checkstring (L, options);
    luaL_argcheck (L, kept.empty() || kept.front() != '>', options, "invalid option '>'");
    if (! lua_isfunction (L, options - 1))
    {
        // A level counts the script's frames only (LuaScriptStack); on this thread it counts from
        // the caller of the original, which runs one below this function.
        lua_State* thread = ofThread ? lua_tothread (L, 1) : L;
        lua_Integer level = luaL_checkinteger (L, options - 1);
        if (level >= 0 && level < INT_MAX / 2)
            level = LuaScriptStack::stackLevel (thread, (int) level);
        if (thread == L && level < LUA_MAXINTEGER)
            ++level;
        lua_pushinteger (L, level);
        lua_replace (L, options - 1);
    }
    kept.erase (std::remove (kept.begin(), kept.end(), 'f'), kept.end());
    lua_settop (L, std::max (lua_gettop (L), options));
    lua_pushlstring (L, kept.data(), kept.size());
    lua_replace (L, options);
    return LuaOriginalCall::call (L, 1);
}

// The debug library with only the functions that read, and those give names, lines and
// sources, never functions: no hooks, no registry, no upvalues, no metatables behind a
// script's back.
void keepReadingDebug (lua_State* L)
{
    lua_getglobal (L, "debug");
    lua_createtable (L, 0, 16);
    lua_pushnil (L);
    while (lua_next (L, -3) != 0)
    {
        lua_pop (L, 1);
        if (lua_type (L, -1) != LUA_TSTRING)
            continue;
        const std::string_view name = lua_tostring (L, -1);
        lua_pushvalue (L, -1);
        if (name == "traceback")
            lua_pushcfunction (L, LuaScriptStack::traceback);
        else if (name == "getinfo")
        {
            lua_getfield (L, -4, "getinfo");
            lua_pushcclosure (L, getInfoWithoutFunction, 1);
        }
        else
            pushWithheld (L, "debug", lua_tostring (L, -1));
        lua_rawset (L, -4);
    }
    lua_getglobal (L, "package");
    lua_getfield (L, -1, "loaded");
    lua_pushvalue (L, -3);
    lua_setfield (L, -2, "debug");
    lua_pop (L, 2);
    lua_setglobal (L, "debug");
    lua_pop (L, 1);
}

// dofile (the compile question is upvalue 1) of a named regular file.
int doFileText (lua_State* L)
{
    const char* name = luaL_checkstring (L, 1);
    lua_settop (L, 1);
    if (const auto why = LuaRegularFiles::refusal (name); ! why.empty())
        return luaL_error (L, "dofile: %s", why.c_str());
    if (LuaChunkReader::loadFile (L, name, LuaStopQuestion::at (L, 1)) != LUA_OK)
        return lua_error (L);
    lua_call (L, 0, LUA_MULTRET);
    return lua_gettop (L) - 1;
}

// The searcher of Lua modules for require, text only (the package table is upvalue 1, the
// compile question upvalue 2).
int searchTextModule (lua_State* L)
{
    const char* name = luaL_checkstring (L, 1);
    lua_pushcfunction (L, LuaRegularFiles::searchPath);
    lua_pushvalue (L, 1);
    lua_getfield (L, lua_upvalueindex (1), "path");
    if (lua_type (L, -1) != LUA_TSTRING)
        return luaL_error (L, "'package.path' must be a string");
    lua_call (L, 2, 2);
    if (lua_isnil (L, -2))
        return 1; // where it looked
    const char* file = lua_tostring (L, -2);
    if (LuaChunkReader::loadFile (L, file, LuaStopQuestion::at (L, 2)) != LUA_OK)
        return luaL_error (L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring (L, -1));
    lua_pushstring (L, file);
    return 2;
}

void keepTextModules (lua_State* L, LuaStopQuestion::Question& shouldStopCompiling)
{
    lua_getglobal (L, "package");
    lua_pushliteral (L, "");
    lua_setfield (L, -2, "cpath");
    lua_createtable (L, 2, 0);
    lua_getfield (L, -2, "searchers");
    lua_rawgeti (L, -1, 1); // the preloaded modules
    lua_rawseti (L, -3, 1);
    lua_pop (L, 1);
    lua_pushvalue (L, -2);
    LuaStopQuestion::push (L, shouldStopCompiling);
    lua_pushcclosure (L, searchTextModule, 2);
    lua_rawseti (L, -2, 2);
    lua_setfield (L, -2, "searchers");
    lua_pop (L, 1);
}

// The metatable of file handles says false to getmetatable: a __gc set there would run with
// hooks off when a file is collected.
void hideFileMetatable (lua_State* L)
{
    if (luaL_getmetatable (L, LUA_FILEHANDLE) == LUA_TTABLE)
    {
        lua_pushboolean (L, 0);
        lua_setfield (L, -2, "__metatable");
    }
    lua_pop (L, 1);
}
} // namespace

void LuaLibraries::restrict (lua_State* L, LuaStopQuestion::Question& shouldStop, LuaStopQuestion::Question& shouldStopCompiling)
{
    withhold (L, "os", { "exit", "execute", "setlocale" });
    withhold (L, "io", { "popen" });
    withhold (L, "package", { "loadlib" });
    keepReadingDebug (L);
    keepTextModules (L, shouldStopCompiling);
    LuaChunkReader::install (L, shouldStopCompiling);
    LuaStopQuestion::push (L, shouldStopCompiling);
    lua_pushcclosure (L, doFileText, 1);
    lua_setglobal (L, "dofile");
    LuaRegularFiles::install (L);
    LuaStringPatterns::install (L, shouldStop);
    LuaLongCalls::install (L, shouldStop);
    hideFileMetatable (L);
}
