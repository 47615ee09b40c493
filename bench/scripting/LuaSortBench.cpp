// The studio's table.sort (stable, asking the stop question as it works) beside Lua's own in a
// plain state with no hook, as Lua's own interpreter runs a script, measured in turns: numbers,
// short strings, numbers by a comparison function and tables by a key of theirs, at three sizes.
// Only the sort is timed; the copy it sorts is made outside the timing.

#include "BesideLua.h"

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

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

void BM_SortBesideLua (benchmark::State& state)
{
    const auto& kind = sortKinds[state.range (0)];
    // A busy machine may take longer than the busy question's delay over a million elements.
    const int questionDelay = SuspendableScriptEngine::setBusyQuestionDelay (600000);
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    RecordingErrorHandler errors;
    engine.setErrorHandler (&errors);
    const auto setup = setupOf (kind, state.range (1));
    engine.execute (setup);
    BesideLua::PlainLua lua;
    std::string luaError;
    lua.run (setup, luaError);
    BesideLua::measure (state,
                        [&] {
                            engine.execute (sortedCopy);
                            return BesideLua::timed ([&] { engine.execute (kind.sort); });
                        },
                        [&] {
                            lua.run (sortedCopy, luaError);
                            return BesideLua::timed ([&] { lua.run (kind.sort, luaError); });
                        });
    const bool luaSorted = lua.run (inOrder (kind), luaError) && lua_toboolean (lua.L, -1);
    if (! (bool) engine.evaluate (inOrder (kind)) || ! luaSorted || ! errors.errors.isEmpty() || ! host.dialogs.askedToStop.isEmpty())
        state.SkipWithError ((errors.errors.joinIntoString ("; ") + " asked to stop: " + host.dialogs.askedToStop.joinIntoString (", ")
                              + " Lua: " + juce::String (luaError))
                                 .toRawUTF8());
    SuspendableScriptEngine::setBusyQuestionDelay (questionDelay);
    state.SetLabel (kind.label);
    state.SetItemsProcessed (state.iterations() * state.range (1));
}

BENCHMARK (BM_SortBesideLua)->ArgsProduct ({ { 0, 1, 2, 3 }, { 10000, 100000, 1000000 } })->Unit (benchmark::kMillisecond)->UseManualTime();
} // namespace
