/*
 * Runs a wrapped original under lua_pcall, so that a failure comes back here to be reworded before
 * it is raised again. Argument errors are taken apart and rebuilt by luaL_argerror; other text
 * errors get a position put in front.
 */
#include "scripting/engines/LuaOriginalCall.h"

#include <lua.hpp>

#include <charconv>
#include <string>
#include <string_view>

int LuaOriginalCall::call (lua_State* L, int upvalue)
{
    const int arguments = lua_gettop (L);
    lua_pushvalue (L, lua_upvalueindex (upvalue));
    lua_insert (L, 1);
    const int status = lua_pcall (L, arguments, LUA_MULTRET, 0);
    if (status == LUA_OK)
        return lua_gettop (L);
    // Error values that are not strings, and failures such as running out of memory, go on
    // unchanged.
    if (status != LUA_ERRRUN || lua_type (L, -1) != LUA_TSTRING)
        return lua_error (L);

    // An argument error names no function: Lua found no name for the original.
    const std::string_view message = lua_tostring (L, -1);
    constexpr std::string_view start = "bad argument #", unnamed = " to '?' (";
    if (message.starts_with (start) && message.ends_with (")"))
    {
        int argument = 0;
        const auto* digits = message.data() + start.size();
        const auto [end, error] = std::from_chars (digits, message.data() + message.size(), argument);
        const std::string_view rest (end, (size_t) (message.data() + message.size() - end));
        if (error == std::errc() && rest.starts_with (unnamed))
        {
            // Copied before the pop, after which Lua may free the message. "bad argument #2 to '?'
            // (number expected)" gives 2 and "number expected", without the closing parenthesis.
            const std::string why (rest.substr (unnamed.size(), rest.size() - unnamed.size() - 1));
            lua_pop (L, 1);
            return luaL_argerror (L, argument, why.c_str());
        }
    }
    luaL_where (L, 1);
    lua_insert (L, -2);
    lua_concat (L, 2);
    return lua_error (L);
}
