// The stop question as the library calls that loop inside one C call keep it: the engine's own
// function, held by each such call as a light userdata upvalue, and what they raise when it says
// stop (the interpreter's own checks raise the same). A call gives the question the bytes it
// scanned since it last asked, so that one that scans much is asked about sooner.
#pragma once

#include <lua.hpp>

#include <cstddef>
#include <functional>

namespace LuaStopQuestion
{
inline constexpr const char* stoppedMessage = "the script was stopped.";

using Question = std::function<bool (std::size_t scannedBytes)>;

// Pushes the question as the upvalue a call keeps; it must outlive the state.
inline void push (lua_State* L, Question& shouldStop) { lua_pushlightuserdata (L, &shouldStop); }

// The question a running call keeps as its upvalue `upvalue`.
inline Question& at (lua_State* L, int upvalue) { return *static_cast<Question*> (lua_touserdata (L, lua_upvalueindex (upvalue))); }

// Asks the question of the call's upvalue `upvalue`; raises the stop when it says so.
inline void ask (lua_State* L, int upvalue, std::size_t scannedBytes = 0)
{
    if (at (L, upvalue) (scannedBytes))
        luaL_error (L, "%s", stoppedMessage);
}
} // namespace LuaStopQuestion
