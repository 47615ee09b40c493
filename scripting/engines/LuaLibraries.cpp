#include "scripting/engines/LuaLibraries.h"

#include "scripting/engines/LuaPatternCost.h"

#include <lua.hpp>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace
{
void clearFields (lua_State* L, const char* table, std::initializer_list<const char*> names)
{
    if (lua_getglobal (L, table) == LUA_TTABLE)
        for (auto* name : names)
        {
            lua_pushnil (L);
            lua_setfield (L, -2, name);
        }
    lua_pop (L, 1);
}

// The debug library with only the functions that read: no hooks, no registry, no upvalues,
// no metatables behind a script's back.
void keepReadingDebug (lua_State* L)
{
    lua_getglobal (L, "debug");
    lua_createtable (L, 0, 2);
    for (auto* name : { "traceback", "getinfo" })
    {
        lua_getfield (L, -2, name);
        lua_setfield (L, -2, name);
    }
    lua_getglobal (L, "package");
    lua_getfield (L, -1, "loaded");
    lua_pushvalue (L, -3);
    lua_setfield (L, -2, "debug");
    lua_pop (L, 2);
    lua_setglobal (L, "debug");
    lua_pop (L, 1);
}

// load and loadfile (the original is upvalue 1, the place of its mode argument upvalue 2)
// load text only: Lua does not check a precompiled chunk, and a forged one breaks the
// interpreter.
int loadText (lua_State* L)
{
    const auto modeArgument = (int) lua_tointeger (L, lua_upvalueindex (2));
    if (modeArgument == 2)
        luaL_checkstring (L, 1); // without a file name loadfile would wait for standard input
    lua_settop (L, std::max (lua_gettop (L), modeArgument));
    lua_pushliteral (L, "t");
    lua_replace (L, modeArgument);
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, LUA_MULTRET);
    return lua_gettop (L);
}

void wrapLoader (lua_State* L, const char* name, int modeArgument)
{
    lua_getglobal (L, name);
    lua_pushinteger (L, modeArgument);
    lua_pushcclosure (L, loadText, 2);
    lua_setglobal (L, name);
}

int doFileText (lua_State* L)
{
    const char* name = luaL_checkstring (L, 1);
    lua_settop (L, 1);
    if (luaL_loadfilex (L, name, "t") != LUA_OK)
        return lua_error (L);
    lua_call (L, 0, LUA_MULTRET);
    return lua_gettop (L) - 1;
}

// The searcher of Lua modules for require, text only (the package table is upvalue 1).
int searchTextModule (lua_State* L)
{
    const char* name = luaL_checkstring (L, 1);
    lua_getfield (L, lua_upvalueindex (1), "searchpath");
    lua_pushvalue (L, 1);
    lua_getfield (L, lua_upvalueindex (1), "path");
    lua_call (L, 2, 2);
    if (lua_isnil (L, -2))
        return 1; // where it looked
    const char* file = lua_tostring (L, -2);
    if (luaL_loadfilex (L, file, "t") != LUA_OK)
        return luaL_error (L, "error loading module '%s' from file '%s':\n\t%s", name, file, lua_tostring (L, -1));
    lua_pushstring (L, file);
    return 2;
}

void keepTextModules (lua_State* L)
{
    lua_getglobal (L, "package");
    lua_pushnil (L);
    lua_setfield (L, -2, "loadlib");
    lua_pushliteral (L, "");
    lua_setfield (L, -2, "cpath");
    lua_createtable (L, 2, 0);
    lua_getfield (L, -2, "searchers");
    lua_rawgeti (L, -1, 1); // the preloaded modules
    lua_rawseti (L, -3, 1);
    lua_pop (L, 1);
    lua_pushvalue (L, -2);
    lua_pushcclosure (L, searchTextModule, 1);
    lua_rawseti (L, -2, 2);
    lua_setfield (L, -2, "searchers");
    lua_pop (L, 1);
}

// string.find, match, gmatch and gsub: the original is upvalue 1, its name upvalue 2, whether
// a leading '^' anchors the pattern upvalue 3.
int guardedPatternCall (lua_State* L)
{
    size_t subjectLength = 0, patternLength = 0;
    const char* subject = luaL_checklstring (L, 1, &subjectLength);
    const char* pattern = luaL_checklstring (L, 2, &patternLength);
    const bool plain = std::string_view (lua_tostring (L, lua_upvalueindex (2))) == "find" && lua_toboolean (L, 4);
    if (! plain
        && LuaPatternCost::worstCaseSteps ({ subject, subjectLength }, { pattern, patternLength }, lua_toboolean (L, lua_upvalueindex (3)))
               > LuaLibraries::patternStepLimit)
        return luaL_error (L,
                           "string.%s: this pattern could take too long on a subject of %d bytes; give a shorter subject "
                           "or a pattern with fewer repeated items ('*', '+', '-') before its end.",
                           lua_tostring (L, lua_upvalueindex (2)), (int) subjectLength);
    lua_pushvalue (L, lua_upvalueindex (1));
    lua_insert (L, 1);
    lua_call (L, lua_gettop (L) - 1, LUA_MULTRET);
    return lua_gettop (L);
}

void guardPatterns (lua_State* L)
{
    lua_getglobal (L, "string");
    for (auto [name, anchorable] : { std::pair { "find", true }, { "match", true }, { "gmatch", false }, { "gsub", true } })
    {
        lua_getfield (L, -1, name);
        lua_pushstring (L, name);
        lua_pushboolean (L, anchorable ? 1 : 0);
        lua_pushcclosure (L, guardedPatternCall, 3);
        lua_setfield (L, -2, name);
    }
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

void LuaLibraries::restrict (lua_State* L)
{
    clearFields (L, "os", { "exit", "execute", "setlocale" });
    clearFields (L, "io", { "popen" });
    keepReadingDebug (L);
    keepTextModules (L);
    wrapLoader (L, "load", 3);
    wrapLoader (L, "loadfile", 2);
    lua_pushcfunction (L, doFileText);
    lua_setglobal (L, "dofile");
    guardPatterns (L);
    hideFileMetatable (L);
}
