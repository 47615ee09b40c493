// The standard libraries as scripts get them: nothing that ends the program, runs another
// program, changes the whole program's locale, loads native code or precompiled chunks, or
// switches the stop question off (the debug library keeps only what reads); files that are
// regular files only; and calls that could loop long inside the library (pattern matching,
// moves of long ranges, compiling text) asking the stop question while they work.
#pragma once

#include "scripting/engines/LuaStopQuestion.h"

struct lua_State;

namespace LuaLibraries
{
// Right after the libraries were opened, before any script runs. `shouldStop` is the stop
// question of long built-in calls, `shouldStopCompiling` the one asked while text is compiled;
// both must outlive the state.
void restrict (lua_State* L, LuaStopQuestion::Question& shouldStop, LuaStopQuestion::Question& shouldStopCompiling);
} // namespace LuaLibraries
