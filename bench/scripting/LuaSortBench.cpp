// The studio's table.sort (stable, asking the stop question as it works) beside Lua's own in a
// plain state with no hook, as Lua's own interpreter runs a script: numbers, short strings,
// numbers by a comparison function and tables by a key of theirs, at three sizes.
// Only the sort is timed; the copy it sorts is made outside the timing.

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

#include <lua.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
struct SortKind
{
    const char* label;
    const char* element; // of i, a permutation of 1..n
    const char* sort;
    const char* inOrder; // of neighbours a and b
};

const SortKind sortKinds[] = {
    { "numbers", "v", "table.sort(u)", "a < b" },
    { "strings", "tostring(v)", "table.sort(u)", "a < b" },
    { "by a function", "v", "table.sort(u, function(a, b) return a > b end)", "a > b" },
    { "tables by a key", "{ k = v }", "table.sort(u, function(a, b) return a.k < b.k end)", "a.k < b.k" },
};

std::string setupOf (const SortKind& kind, int64_t count)
{
    return "local n = " + std::to_string (count) + "\nt = {} for i = 1, n do local v = (i * 7919) % n + 1 t[i] = " + kind.element + " end";
}

constexpr const char* sortedCopy = "u = table.move(t, 1, #t, 1, {})";

// Whether the sorted copy is in the kind's order, so that both sides did the work.
std::string inOrder (const SortKind& kind)
{
    return std::string ("for i = 2, #u do local a, b = u[i - 1], u[i] if not (") + kind.inOrder + ") then return false end end return true";
}

void BM_SortInStudio (benchmark::State& state)
{
    const auto& kind = sortKinds[state.range (0)];
    // A busy machine may take longer than the busy question's delay over a million elements.
    const int questionDelay = SuspendableScriptEngine::setBusyQuestionDelay (600000);
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    RecordingErrorHandler errors;
    engine.setErrorHandler (&errors);
    engine.execute (setupOf (kind, state.range (1)));
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.execute (sortedCopy);
        state.ResumeTiming();
        engine.execute (kind.sort);
    }
    if (! (bool) engine.evaluate (inOrder (kind)) || ! errors.errors.isEmpty() || ! host.dialogs.askedToStop.isEmpty())
        state.SkipWithError ((errors.errors.joinIntoString ("; ") + " asked to stop: " + host.dialogs.askedToStop.joinIntoString (", ")).toRawUTF8());
    SuspendableScriptEngine::setBusyQuestionDelay (questionDelay);
    state.SetLabel (kind.label);
    state.SetItemsProcessed (state.iterations() * state.range (1));
}

void BM_SortInPlainLua (benchmark::State& state)
{
    const auto& kind = sortKinds[state.range (0)];
    lua_State* L = luaL_newstate();
    luaL_openlibs (L);
    luaL_dostring (L, setupOf (kind, state.range (1)).c_str());
    for (auto _ : state)
    {
        state.PauseTiming();
        luaL_dostring (L, sortedCopy);
        state.ResumeTiming();
        luaL_dostring (L, kind.sort);
    }
    if (luaL_dostring (L, inOrder (kind).c_str()) != LUA_OK || ! lua_toboolean (L, -1))
        state.SkipWithError ("not sorted");
    lua_close (L);
    state.SetLabel (kind.label);
    state.SetItemsProcessed (state.iterations() * state.range (1));
}

BENCHMARK (BM_SortInStudio)->ArgsProduct ({ { 0, 1, 2, 3 }, { 10000, 100000, 1000000 } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SortInPlainLua)->ArgsProduct ({ { 0, 1, 2, 3 }, { 10000, 100000, 1000000 } })->Unit (benchmark::kMillisecond);
} // namespace
