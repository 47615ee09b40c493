// string.find, string.match, string.gmatch and string.gsub with Lua 5.4's own pattern rules,
// on a matcher that calls a check every so many steps. Lua's matcher runs a whole search
// inside one C call, where the count hook never fires, so a pattern that backtracks for
// hours could not be stopped; the check raises a Lua error to stop it. Called on the thread
// that runs the state.
#pragma once

struct lua_State;
struct lua_Debug;

namespace LuaStringMatching
{
using Check = void (*) (lua_State*, lua_Debug*);

// Replaces the four functions in the state's "string" library (which strings index too).
void install (lua_State* L, Check check);
} // namespace LuaStringMatching
