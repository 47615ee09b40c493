// The standard libraries as scripts get them: nothing that ends the program, runs another
// program, changes the whole program's locale, loads native code or precompiled chunks, or
// switches the stop question off (the debug library keeps only what reads), and pattern
// functions that refuse a call whose worst case would hold the program for long.
#pragma once

struct lua_State;

namespace LuaLibraries
{
// The most matching steps one pattern call may take (about a tenth of a second).
constexpr double patternStepLimit = 1e8;

// Right after the libraries were opened, before any script runs.
void restrict (lua_State* L);
} // namespace LuaLibraries
