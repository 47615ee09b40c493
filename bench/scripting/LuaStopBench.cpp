// How long a hostile Lua script holds the message thread, through the real engine with a
// one-second question delay: the seconds from the run's start to the first question, and from
// the user's stop to the run's end. Work inside one library call, loops of built-in calls that
// each take a tenth of a second or more, and code that Lua runs with its hook off after a stop.

#include "scripting/engines/LuaScriptEngine.h"
#include "bench/scripting/stop_timing.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>

namespace
{
struct StopCase
{
    const char* label;
    std::string setup; // run first, unasked
    const char* run;
};

// A table of 100,000 elements behind a chain of 2,000 __index tables, in the global t.
const std::string behindChain = "local base = {} for i = 1, 100000 do base[i] = (i * 7919) % 100000 end t = base "
                                "for d = 1, 2000 do t = setmetatable({}, { __index = t }) end "
                                "getmetatable(t).__len = function() return 100000 end";

const StopCase stopCases[] = {
    { "gsub: 1 MB replacement of 20,001 empty matches", "", "string.gsub(('a'):rep(20000), '', ('%0'):rep(1e6))" },
    { "gsub: 1 MB of %1 for 20,001 empty captures", "", "string.gsub(('a'):rep(20000), '(b*)', ('%1'):rep(1e6))" },
    { "table.move of 2^50 elements", "", "table.move({}, 1, 2^50, 2)" },
    { "table.sort of 20,000 references to one 8 MB string", "s = ('a'):rep(8 << 20) t = {} for i = 1, 20000 do t[i] = s end", "table.sort(t)" },
    { "table.sort behind a 2,000-deep __index chain", behindChain, "table.sort(t)" },
    { "table.concat behind a 2,000-deep __index chain", behindChain, "table.concat(t, ',')" },
    { "table.unpack behind a 2,000-deep __index chain", behindChain, "table.unpack(t)" },
    { "loop of plain finds over 120 MB", "s = ('a'):rep(120 << 20)", "while true do s:find('b', 1, true) end" },
    { "loop of utf8.len of 120 MB", "s = ('a'):rep(120 << 20)", "while true do utf8.len(s) end" },
    { "loop of < between 60 MB strings", "a = ('a'):rep(60 << 20) b = ('a'):rep(60 << 20)", "while true do local _ = a < b end" },
    { "loop of tonumber of 120 MB of spaces", "s = (' '):rep(120 << 20)", "while true do tonumber(s) end" },
    { "loop of string.packsize of a 100 MB format", "f = ('i'):rep(100 << 20)", "while true do string.packsize(f) end" },
    { "loop of table.concat of 4 million items", "t = {} for i = 1, 4e6 do t[i] = 'x' end", "while true do table.concat(t) end" },
    { "loop of collectgarbage() with 2 million live tables", "keep = {} for i = 1, 2e6 do keep[i] = {} end", "while true do collectgarbage() end" },
    { "xpcall handler looping after the stop", "", "xpcall(error, function(m) local n = 0 while true do n = n + 1 end end)" },
    { "coroutine.wrap __close looping after the stop", "",
      "coroutine.wrap(function() local x <close> = setmetatable({}, { __close = function() while true do end end }) while true do end end)()" },
};

void BM_LuaStop (benchmark::State& state)
{
    const auto& c = stopCases[state.range (0)];
    state.SetLabel (c.label);
    timeStopOfRun<LuaScriptEngine> (state, juce::String (c.setup), c.run);
}

BENCHMARK (BM_LuaStop)->DenseRange (0, (int) std::size (stopCases) - 1)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
