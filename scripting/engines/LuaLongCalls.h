// The library calls that loop as often as a count or a length the script gives says, inside
// one C call where the interpreter never asks the stop question: string.rep of nothing returns
// at once; table.move, table.insert and table.remove shift their elements in slices with the
// question between them (a table's __len may claim any length); table.sort, table.concat and
// table.unpack ask at each comparison or element, since an element may lie behind a long chain
// of __index tables or be a long string.
#pragma once

#include "scripting/engines/LuaStopQuestion.h"

#include <initializer_list>

struct lua_State;

namespace LuaLongCalls
{
// Replaces the seven functions; `shouldStop` must outlive the state.
void install (lua_State* L, LuaStopQuestion::Question& shouldStop);

// Argument `argument` is a table, or a value whose metatable has all the `fields` (the accesses
// a call makes), as the table library takes it; else the argument error, naming the call.
void checkTableLike (lua_State* L, int argument, std::initializer_list<const char*> fields);
} // namespace LuaLongCalls
