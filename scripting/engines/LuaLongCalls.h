// The library calls that loop as often as a count or a length the script gives says, inside
// one C call where the interpreter never asks the stop question: string.rep of nothing returns
// at once; table.move, table.insert and table.remove shift their elements in slices with the
// question between them (a table's __len may claim any length); table.sort, table.concat and
// table.unpack ask at each comparison or element, since an element may lie behind a long chain
// of __index tables or be a long string.
#pragma once

#include "scripting/engines/LuaStopQuestion.h"

struct lua_State;

namespace LuaLongCalls
{
// Replaces the seven functions; `shouldStop` must outlive the state.
void install (lua_State* L, LuaStopQuestion::Question& shouldStop);
} // namespace LuaLongCalls
