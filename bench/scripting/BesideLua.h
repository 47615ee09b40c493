// The studio's Lua beside Lua itself, measured in turns: every iteration times one run on each
// side, the first side alternating, so that whatever else the machine does in those minutes
// weighs on both alike. Run one after the other, a loaded machine made the same code look up to
// 1.3 times slower or faster than itself. The benchmark's time is the studio's; the counters give
// Lua's time and the ratio of the two totals.
#pragma once

#include <lua.hpp>

#include <benchmark/benchmark.h>

#include <ctime>
#include <string>

namespace BesideLua
{
// The CPU time of the calling thread, on which both sides run their scripts.
inline double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

// The seconds `work` takes on this thread.
template <typename Work>
double timed (Work&& work)
{
    const double start = threadSeconds();
    work();
    return threadSeconds() - start;
}

// A state as Lua's own interpreter has it: the standard libraries, no hook.
struct PlainLua
{
    PlainLua() { luaL_openlibs (L); }
    ~PlainLua() { lua_close (L); }
    PlainLua (const PlainLua&) = delete;
    PlainLua& operator= (const PlainLua&) = delete;

    // Runs `chunk`; false (and the error in `error`) when it failed.
    bool run (const std::string& chunk, std::string& error)
    {
        if (luaL_dostring (L, chunk.c_str()) == LUA_OK)
            return true;
        error = lua_tostring (L, -1);
        return false;
    }

    lua_State* const L = luaL_newstate();
};

// Each call of a side runs once and returns the seconds of its measured part. The benchmark must
// be registered with UseManualTime().
template <typename StudioSide, typename LuaSide>
void measure (benchmark::State& state, StudioSide&& inStudio, LuaSide&& inLua)
{
    double studioTotal = 0, luaTotal = 0;
    bool studioFirst = true;
    for (auto _ : state)
    {
        double studio = 0, lua = 0;
        if (studioFirst)
            studio = inStudio(), lua = inLua();
        else
            lua = inLua(), studio = inStudio();
        studioFirst = ! studioFirst;
        state.SetIterationTime (studio);
        studioTotal += studio;
        luaTotal += lua;
    }
    state.counters["lua_ms"] = benchmark::Counter (luaTotal * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["over_lua"] = luaTotal > 0 ? studioTotal / luaTotal : 0;
}
} // namespace BesideLua
