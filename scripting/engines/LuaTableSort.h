// table.sort, the studio's own: stable, and asking the stop question as it reads, compares and
// writes (an element may lie behind a long chain of __index tables, or two long strings may
// take long to compare, and neither runs a script instruction). Message thread only.
#pragma once

struct lua_State;

namespace LuaTableSort
{
// table.sort, with the stop question as upvalue 1.
int sort (lua_State* L);
} // namespace LuaTableSort
