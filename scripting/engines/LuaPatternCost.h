// How long one call of a Lua pattern function may take at worst, counted in matching steps.
// Lua's matcher backtracks without asking anyone, so a call is refused before it starts when
// its worst case is too long (".-.-.-b" on 20,000 bytes would take years). Pure function.
#pragma once

#include <string_view>

namespace LuaPatternCost
{
// The most steps a call of string.find, match, gmatch or gsub with these arguments may take:
// each start in the subject (one when the pattern is anchored), times the choices of every
// repeated item ("*", "+", "-") that more pattern follows (one more than the longest run of
// subject bytes its class matches), twice for every optional item, and once more the subject
// for every balance ("%b") or back reference. Zero for a malformed pattern: Lua reports it.
double worstCaseSteps (std::string_view subject, std::string_view pattern, bool anchorable);
} // namespace LuaPatternCost
