// string.find, match, gmatch and gsub on our own matcher, which asks the stop question while
// it works, in place of the library's, whose matching no question reaches.
#pragma once

#include "scripting/engines/LuaStopQuestion.h"

struct lua_State;

namespace LuaStringPatterns
{
// Replaces the four functions in the string table; `shouldStop` must outlive the state.
void install (lua_State* L, LuaStopQuestion::Question& shouldStop);
} // namespace LuaStringPatterns
