// The library calls that loop as often as a count or a length the script gives says, inside
// one C call where the interpreter never asks the stop question: string.rep of nothing returns
// at once; table.move, table.insert and table.remove shift their elements in slices with the
// question between them (a table's __len may claim any length).
#pragma once

#include <functional>

struct lua_State;

namespace LuaLongCalls
{
// Replaces the four functions; `shouldStop` must outlive the state.
void install (lua_State* L, std::function<bool()>& shouldStop);
} // namespace LuaLongCalls
