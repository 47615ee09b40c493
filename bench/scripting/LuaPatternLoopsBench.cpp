// The everyday loops of Lua scripts over a long text, on the studio's pattern functions beside
// Lua's own in a plain state, measured in turns: a find loop with each usual pattern, a gmatch
// line split and a gsub that swaps two captures, over 1 MB and 2 MB. None may be refused, and the
// time grows with the text, not its square. Loops over character sets at two sizes. And a search
// whose every step tests a large set, which must not be slower than Lua's own; plain finds over a short and a long subject and a gsub
// doubling words, at two sizes each; and the table library's sort, concat and unpack, which ask
// the stop question as they work.

#include "BesideLua.h"

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr const char* findPatterns[] = { "(%w+)=(%w+)", "%[(.-)%]", "(.-)\\n", "k.-=" };

// Lines like "[tag12] key12=value12 k=v" up to `bytes`, in the global `text`.
std::string makeText (int64_t bytes)
{
    return "local t, size, i = {}, 0, 0\n"
           "while size < "
           + std::to_string (bytes)
           + " do i = i + 1 t[i] = string.format('[tag%d] key%d=value%d k=v\\n', i, i, i) size = size + #t[i] end\n"
             "text = table.concat(t)";
}

// The loop of case `index`: a find loop with one of the patterns, the gmatch split, or (last)
// a gsub whose replacement copies captures.
std::string loopOf (int64_t index)
{
    if (index < (int64_t) std::size (findPatterns))
        return std::string ("local n, pos = 0, 1\n"
                            "while true do local s, e = text:find('")
               + findPatterns[index] + "', pos) if not s then break end n = n + 1 pos = e + 1 end\nreturn n";
    if (index == (int64_t) std::size (findPatterns))
        return "local n = 0 for line in text:gmatch('(.-)\\n') do n = n + 1 end return n";
    return "local _, n = text:gsub('(%w+)=(%w+)', '%2=%1') return n";
}

std::string labelOf (int64_t index)
{
    if (index < (int64_t) std::size (findPatterns))
        return std::string ("find ") + findPatterns[index];
    return index == (int64_t) std::size (findPatterns) ? "gmatch (.-)\\n" : "gsub (%w+)=(%w+) %2=%1";
}

// A search with a set of 100,000 characters (or a frontier of one) that every start scans:
// the step whose cost grows with the pattern.
std::string largeSetSearch (int64_t frontier)
{
    return std::string ("text = string.rep('a', 2000) set = '") + (frontier != 0 ? "%f" : "") + "[' .. string.rep('b', 100000) .. ']x'";
}
constexpr const char* largeSetLoop = "return text:find(set) == nil and 0 or 1";

// Runs `loop` after `setup` on the studio's engine and, in turns, in a plain Lua state; the
// matches the loop returns must agree.
void runBesideLua (benchmark::State& state, const std::string& setup, const std::string& loop)
{
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    RecordingErrorHandler errors;
    engine.setErrorHandler (&errors);
    engine.execute (setup);
    BesideLua::PlainLua lua;
    std::string luaError;
    lua.run (setup, luaError);
    double studioMatches = 0, luaMatches = 0;
    BesideLua::measure (state,
                        [&] { return BesideLua::timed ([&] { studioMatches = (double) engine.evaluate (loop); }); },
                        [&] {
                            return BesideLua::timed ([&] {
                                if (! lua.run (loop, luaError))
                                    return;
                                luaMatches = lua_tonumber (lua.L, -1);
                                lua_pop (lua.L, 1);
                            });
                        });
    if (! errors.errors.isEmpty() || ! host.dialogs.askedToStop.isEmpty() || ! luaError.empty() || studioMatches != luaMatches)
        state.SkipWithError ((errors.errors.joinIntoString ("; ") + " asked to stop: " + host.dialogs.askedToStop.joinIntoString (", ")
                              + " Lua: " + juce::String (luaError) + " matches: " + juce::String (studioMatches) + " against " + juce::String (luaMatches))
                                 .toRawUTF8());
    state.counters["matches"] = studioMatches;
}

void BM_PatternLoopBesideLua (benchmark::State& state)
{
    runBesideLua (state, makeText (state.range (1)), loopOf (state.range (0)));
    state.SetLabel (labelOf (state.range (0)));
    state.SetBytesProcessed (state.iterations() * state.range (1));
}

void BM_LargeSetSearchBesideLua (benchmark::State& state)
{
    runBesideLua (state, largeSetSearch (state.range (0)), largeSetLoop);
    state.SetLabel (state.range (0) != 0 ? "%f[100,000 b]x" : "[100,000 b]x");
}

// Loops over character sets as scripts write them, over the lines of makeText: a line split and
// a word split by a negated set, a range matched on every line and searched for through the
// whole text in capitals (where it tests every byte and finds none), and sets under the other
// repetitions and in a frontier.
constexpr const char* setLoops[][2] = {
    { "gmatch [^\\n]+", "local n = 0 for l in text:gmatch('[^\\n]+') do n = n + 1 end return n" },
    { "gmatch [^ ]+", "local n = 0 for w in text:gmatch('[^ ]+') do n = n + 1 end return n" },
    { "match [a-z]+ on every line", "local n = 0 for i = 1, #lines do if lines[i]:match('[a-z]+') then n = n + 1 end end return n" },
    { "match [a-z]+ in capitals", "return capitals:match('[a-z]+') == nil and 0 or 1" },
    { "gmatch %f[%w][%w_]+", "local n = 0 for w in text:gmatch('%f[%w][%w_]+') do n = n + 1 end return n" },
    { "find [%w_]-= loop", "local n, pos = 0, 1\n"
                           "while true do local s, e = text:find('[%w_]-=', pos) if not s then break end n = n + 1 pos = e + 1 end\nreturn n" },
    { "gmatch [%a%d]?=[^%s]*", "local n = 0 for w in text:gmatch('[%a%d]?=[^%s]*') do n = n + 1 end return n" },
};

void BM_SetLoopBesideLua (benchmark::State& state)
{
    const auto& loop = setLoops[state.range (0)];
    runBesideLua (state, makeText (state.range (1)) + "\nlines = {} for l in text:gmatch('[^\\n]+') do lines[#lines + 1] = l end capitals = text:upper()", loop[1]);
    state.SetLabel (loop[0]);
    state.SetBytesProcessed (state.iterations() * state.range (1));
}

// Plain finds as a script calls them in a loop, over a subject of `bytes`: a needle at its end
// (given as plain, and as a pattern without specials), and one whose first byte it lacks.
constexpr const char* plainFinds[][2] = {
    { "find plain at the end", "return s:find('xy', 1, true)" },
    { "find without specials at the end", "return s:find('xy')" },
    { "find plain of an absent first byte", "return s:find('zy', 1, true)" },
};

std::string plainFindSubject (int64_t bytes) { return "s = ('a'):rep(" + std::to_string (bytes - 2) + ") .. 'xy'"; }

std::string plainFindLoop (int64_t index)
{
    return std::string ("local f, n = function() ") + plainFinds[index][1]
           + " end, 0\nfor i = 1, 100000 do if f() then n = n + 1 end end\nreturn n";
}

void BM_PlainFindBesideLua (benchmark::State& state)
{
    runBesideLua (state, plainFindSubject (state.range (1)), plainFindLoop (state.range (0)));
    state.SetLabel (plainFinds[state.range (0)][0]);
    state.SetBytesProcessed (state.iterations() * state.range (1) * 100000);
}

// A gsub whose replacement doubles each word with %0%0, over the lines of makeText.
constexpr const char* doublingGsub = "local _, n = text:gsub('%w+', '%0%0') return n";

void BM_DoublingGsubBesideLua (benchmark::State& state)
{
    runBesideLua (state, makeText (state.range (0)), doublingGsub);
    state.SetBytesProcessed (state.iterations() * state.range (0));
}

// The table library's calls that ask the stop question while they work, beside Lua's own.
constexpr const char* tableCalls[][3] = {
    { "sort of 200,000 numbers", "t = {} for i = 1, 200000 do t[i] = (i * 7919) % 200003 end",
      "local u = table.move(t, 1, #t, 1, {}) table.sort(u) return #u" },
    { "sort of 200,000 strings by a function", "t = {} for i = 1, 200000 do t[i] = tostring((i * 7919) % 200003) end",
      "local u = table.move(t, 1, #t, 1, {}) table.sort(u, function(a, b) return a > b end) return #u" },
    { "concat of 1,000,000 items", "t = {} for i = 1, 1000000 do t[i] = 'x' end", "return #table.concat(t, ',')" },
    { "unpack of 100,000 items", "t = {} for i = 1, 100000 do t[i] = i end", "return select('#', table.unpack(t))" },
};

void BM_TableCallBesideLua (benchmark::State& state)
{
    const auto& c = tableCalls[state.range (0)];
    runBesideLua (state, c[1], c[2]);
    state.SetLabel (c[0]);
}

BENCHMARK (BM_PatternLoopBesideLua)->ArgsProduct ({ { 0, 1, 2, 3, 4, 5 }, { 1 << 20, 2 << 20 } })->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (BM_SetLoopBesideLua)
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, (int) std::size (setLoops) - 1, 1), { 1 << 20, 2 << 20 } })
    ->Unit (benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK (BM_PlainFindBesideLua)->ArgsProduct ({ { 0, 1, 2 }, { 10, 1024 } })->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (BM_DoublingGsubBesideLua)->Arg (1 << 20)->Arg (2 << 20)->Unit (benchmark::kMillisecond)->UseManualTime();
// A few iterations: the studio reads the set once, so its side takes a fraction of Lua's, and an
// iteration count made to fill the benchmark's time on that side would take minutes of Lua's.
BENCHMARK (BM_LargeSetSearchBesideLua)->Arg (0)->Arg (1)->Iterations (4)->Unit (benchmark::kMillisecond)->UseManualTime();
BENCHMARK (BM_TableCallBesideLua)->DenseRange (0, (int) std::size (tableCalls) - 1)->Unit (benchmark::kMillisecond)->UseManualTime();
} // namespace
