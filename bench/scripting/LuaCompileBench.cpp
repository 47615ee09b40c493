// Compiling a script of one long chain, `local x = x and x and x ...`, whose cost Lua's parser
// makes grow with the square of the chain, at 40,000, 80,000 and 160,000 `and` (960 KB): in the
// studio, where the text goes to the parser in small pieces with the stop question between
// them, beside a plain Lua state that takes it in one piece. The pieces must cost nothing
// beside the parser's own work; the question is answered "keep running" whenever it comes.

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

#include <lua.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace
{
std::string chainOf (int64_t links)
{
    std::string text = "local x = x";
    text.reserve ((size_t) links * 6 + text.size());
    for (int64_t i = 0; i < links; ++i)
        text += " and x";
    return text;
}

void BM_ChainCompiledInStudio (benchmark::State& state)
{
    const auto text = chainOf (state.range (0));
    const juce::String code (juce::CharPointer_UTF8 (text.c_str()));
    ScriptTestHost host;
    host.dialogs.stopBusyScript = [] { return false; };
    RecordingErrorHandler errors;
    for (auto _ : state)
    {
        LuaScriptEngine engine (&host);
        engine.setErrorHandler (&errors);
        engine.execute (code);
    }
    if (! errors.errors.isEmpty())
        state.SkipWithError (errors.errors.joinIntoString ("; ").toRawUTF8());
    state.SetBytesProcessed (state.iterations() * (int64_t) text.size());
    state.counters["questions"] = (double) host.dialogs.askedToStop.size();
}

void BM_ChainCompiledInPlainLua (benchmark::State& state)
{
    const auto text = chainOf (state.range (0));
    for (auto _ : state)
    {
        lua_State* L = luaL_newstate();
        luaL_openlibs (L);
        if (luaL_loadbufferx (L, text.data(), text.size(), "=script", "t") != LUA_OK || lua_pcall (L, 0, 0, 0) != LUA_OK)
            state.SkipWithError (lua_tostring (L, -1));
        lua_close (L);
    }
    state.SetBytesProcessed (state.iterations() * (int64_t) text.size());
}

BENCHMARK (BM_ChainCompiledInStudio)->Arg (40000)->Arg (80000)->Arg (160000)->Iterations (1)->Unit (benchmark::kSecond);
BENCHMARK (BM_ChainCompiledInPlainLua)->Arg (40000)->Arg (80000)->Arg (160000)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
