// How long an ECMAScript run on a large heap keeps the message thread after the user's stop,
// through the real engine with a one-second question delay: the seconds from the run's start to
// the question and from the stop to the run's end, wherever the stop lands (a backtracking
// regular expression, a long join, a loop that builds a heap, built-ins that call the collector
// back, finalizers of what the stop lets go), and how long deleting an engine keeps it.

#include "scripting/engines/DuktapeScriptEngine.h"
#include "bench/scripting/stop_timing.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <string>

namespace
{
struct StopCase
{
    const char* label;
    int heldObjects; // in the heap before the run, built unasked
    const char* run;
};

const StopCase stopCases[] = {
    { "regular expression backtracking", 1000000, "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')" },
    { "regular expression backtracking, 2e6 objects", 2000000, "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')" },
    { "join of 1e7 elements", 1000000, "new Array(1e7).join('x')" },
    { "the building loop, then return", 0, "var more = []; for (var i = 0; i < 4000000; i++) more.push({});" },
    { "the building loop, then throw", 0, "try { var more = []; for (var i = 0; i < 4000000; i++) more.push({}); } finally { throw new Error('built'); }" },
    { "sort(Duktape.gc)", 1000000, "numbers.sort(Duktape.gc)" },
    { "replace(/x/g, Duktape.gc)", 1000000, "text.replace(/x/g, Duktape.gc)" },
    { "JSON.parse(text, Duktape.gc)", 1000000, "JSON.parse(json, Duktape.gc)" },
    { "comparator calling Duktape.gc()", 1000000, "numbers.sort(function(a, b) { Duktape.gc(); return a - b; })" },
    { "1e3 bound built-ins as finalizers", 0, "hold(1000, Array.prototype.indexOf.bind(big, -1))" },
    { "1e4 bound built-ins as finalizers", 0, "hold(10000, Array.prototype.indexOf.bind(big, -1))" },
    { "1e5 bound built-ins as finalizers", 0, "hold(100000, Array.prototype.indexOf.bind(big, -1))" },
    { "a bound backtracking expression as finalizer", 0, "hold(1, RegExp.prototype.test.bind(/(a+)+$/, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'))" },
};

// Objects the stopped run lets go as it unwinds, each with the finalizer.
const char* const holding = "var big = new Array(1000000); for (var i = 0; i < big.length; i++) big[i] = i;"
                            "function hold(count, finalizer) { var held = []; for (var i = 0; i < count; i++) { var o = {}; Duktape.fin(o, finalizer); held.push(o); } for (;;) {} }";

void BM_DuktapeStop (benchmark::State& state)
{
    const auto& c = stopCases[state.range (0)];
    state.SetLabel (c.label);
    timeStopOfRun<DuktapeScriptEngine> (state, "var heap = []; for (var i = 0; i < " + juce::String (c.heldObjects) + "; i++) heap.push({});"
                                          "var numbers = []; for (var i = 0; i < 20000; i++) numbers.push((i * 7919) % 20000);"
                                          "var text = new Array(20001).join('x'), json = JSON.stringify(numbers);" + juce::String (holding), c.run);
}

BENCHMARK (BM_DuktapeStop)->DenseRange (0, (int) std::size (stopCases) - 1)->Iterations (1)->Unit (benchmark::kSecond);

// Deleting an engine whose global holds that many objects with a bound built-in as finalizer,
// each a scan of a million elements: the message thread waits for the deletion.
void BM_DuktapeDeletion (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        ScriptTestHost host;
        auto engine = std::make_unique<DuktapeScriptEngine> (&host);
        engine->execute ("var big = new Array(1000000); for (var i = 0; i < big.length; i++) big[i] = i; var kept = [];"
                         "for (var i = 0; i < " + juce::String (state.range (0)) + "; i++) { var o = {}; Duktape.fin(o, Array.prototype.indexOf.bind(big, -1)); kept.push(o); }");
        state.ResumeTiming();
        engine.reset();
    }
}

BENCHMARK (BM_DuktapeDeletion)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
} // namespace
