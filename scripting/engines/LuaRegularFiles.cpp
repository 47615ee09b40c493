#include "scripting/engines/LuaRegularFiles.h"

#include "scripting/engines/LuaOriginalCall.h"

#include <lua.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace
{
const char* kindOf (mode_t mode)
{
    if (S_ISDIR (mode))
        return "a directory";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "a device";
    if (S_ISSOCK (mode))
        return "a socket";
    return "not a regular file";
}

// A library function whose first argument may be a path (the original is upvalue 1, its name
// upvalue 2, whether it fails by raising an error rather than returning one upvalue 3).
int checkedFileCall (lua_State* L)
{
    if (lua_type (L, 1) == LUA_TSTRING)
        if (const auto why = LuaRegularFiles::refusal (lua_tostring (L, 1)); ! why.empty())
        {
            if (lua_toboolean (L, lua_upvalueindex (3)))
                return luaL_error (L, "%s: %s", lua_tostring (L, lua_upvalueindex (2)), why.c_str());
            luaL_pushfail (L);
            lua_pushfstring (L, "%s: %s", lua_tostring (L, lua_upvalueindex (2)), why.c_str());
            return 2;
        }
    return LuaOriginalCall::call (L, 1);
}

void checkFileArgument (lua_State* L, const char* table, const char* name, bool raises)
{
    const bool global = table == nullptr;
    if (global)
        lua_pushglobaltable (L);
    else
        lua_getglobal (L, table);
    lua_getfield (L, -1, name);
    if (global)
        lua_pushstring (L, name);
    else
        lua_pushfstring (L, "%s.%s", table, name);
    lua_pushboolean (L, raises ? 1 : 0);
    lua_pushcclosure (L, checkedFileCall, 3);
    lua_setfield (L, -2, name);
    lua_pop (L, 1);
}
// The close of the standard input: it stays open, as Lua keeps its own standard files.
int keepOpen (lua_State* L)
{
    static_cast<luaL_Stream*> (luaL_checkudata (L, 1, LUA_FILEHANDLE))->closef = keepOpen;
    luaL_pushfail (L);
    lua_pushliteral (L, "cannot close standard file");
    return 2;
}

// The studio's standard input is the terminal that started it, or a pipe: reading it would hold
// the message thread until someone typed a line. A script's standard input (io.stdin, the
// default input of io.read and io.lines) is empty instead; without /dev/null it is closed, and
// reading it fails at once.
void giveEmptyStandardInput (lua_State* L)
{
    static FILE* const empty = std::fopen ("/dev/null", "r"); // one for the program, never closed
    auto* input = static_cast<luaL_Stream*> (lua_newuserdatauv (L, sizeof (luaL_Stream), 0));
    input->closef = nullptr;
    luaL_setmetatable (L, LUA_FILEHANDLE);
    input->f = empty;
    if (empty != nullptr)
        input->closef = keepOpen;
    lua_pushvalue (L, -1);
    lua_setfield (L, LUA_REGISTRYINDEX, "_IO_input"); // the io library's default input
    lua_getglobal (L, "io");
    lua_insert (L, -2);
    lua_setfield (L, -2, "stdin");
    lua_pop (L, 1);
}
} // namespace

std::string LuaRegularFiles::refusal (const char* path)
{
    struct stat info {};
    if (::stat (path, &info) != 0 || S_ISREG (info.st_mode))
        return {};
    return "'" + std::string (path) + "' is " + kindOf (info.st_mode) + "; scripts may open regular files only";
}

int LuaRegularFiles::searchPath (lua_State* L)
{
    const char* path = luaL_checkstring (L, 2); // Lua's own checks the path first
    const char* name = luaL_checkstring (L, 1);
    const char* separator = luaL_optstring (L, 3, ".");
    const char* replacement = luaL_optstring (L, 4, LUA_DIRSEP);
    if (*separator != '\0')
        name = luaL_gsub (L, name, separator, replacement);

    luaL_Buffer tried;
    luaL_buffinit (L, &tried);
    const std::string templates (path);
    for (size_t start = 0; start <= templates.size();)
    {
        auto end = templates.find (*LUA_PATH_SEP, start);
        if (end == std::string::npos)
            end = templates.size();
        if (end > start)
        {
            std::string candidate = templates.substr (start, end - start);
            for (auto mark = candidate.find (LUA_PATH_MARK); mark != std::string::npos; mark = candidate.find (LUA_PATH_MARK, mark))
            {
                candidate.replace (mark, 1, name);
                mark += std::string_view (name).size();
            }
            struct stat info {};
            const bool exists = ::stat (candidate.c_str(), &info) == 0;
            if (exists && S_ISREG (info.st_mode) && ::access (candidate.c_str(), R_OK) == 0)
            {
                lua_pushlstring (L, candidate.data(), candidate.size());
                return 1;
            }
            const auto why = exists && ! S_ISREG (info.st_mode) ? refusal (candidate.c_str()) : "no file '" + candidate + "'";
            if (luaL_bufflen (&tried) > 0)
                luaL_addstring (&tried, "\n\t");
            luaL_addlstring (&tried, why.data(), why.size());
        }
        start = end + 1;
    }
    luaL_pushresult (&tried);
    luaL_pushfail (L);
    lua_insert (L, -2);
    return 2;
}

void LuaRegularFiles::install (lua_State* L)
{
    checkFileArgument (L, "io", "open", false);
    checkFileArgument (L, "io", "lines", true);
    checkFileArgument (L, "io", "input", true);
    checkFileArgument (L, "io", "output", true);
    checkFileArgument (L, nullptr, "loadfile", false);
    giveEmptyStandardInput (L);
    lua_getglobal (L, "package");
    lua_pushcfunction (L, searchPath);
    lua_setfield (L, -2, "searchpath");
    lua_pop (L, 1);
}
