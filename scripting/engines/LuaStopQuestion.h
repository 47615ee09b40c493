// The stop question as the library calls that loop inside one C call keep it: the engine's own
// function, held by each such call as a light userdata upvalue, and what they raise when it says
// stop (the interpreter's own checks raise the same).
#pragma once

#include <lua.hpp>

#include <functional>

namespace LuaStopQuestion
{
inline constexpr const char* stoppedMessage = "the script was stopped.";

// Pushes the question as the upvalue a call keeps; it must outlive the state.
inline void push (lua_State* L, std::function<bool()>& shouldStop) { lua_pushlightuserdata (L, &shouldStop); }

// The question a running call keeps as its upvalue `upvalue`.
inline std::function<bool()>& at (lua_State* L, int upvalue)
{
    return *static_cast<std::function<bool()>*> (lua_touserdata (L, lua_upvalueindex (upvalue)));
}
} // namespace LuaStopQuestion
