// How long an ECMAScript run on a large heap keeps the message thread after the user's stop,
// through the real engine with a one-second question delay: the seconds from the run's start to
// the question and from the stop to the run's end, wherever the stop lands (a backtracking
// regular expression, a long join, a loop that builds a heap, built-ins that call the collector
// back).

#include "scripting/engines/DuktapeScriptEngine.h"
#include "bench/scripting/stop_timing.h"

#include <benchmark/benchmark.h>

#include <iterator>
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
};

void BM_DuktapeStop (benchmark::State& state)
{
    const auto& c = stopCases[state.range (0)];
    state.SetLabel (c.label);
    timeStopOfRun<DuktapeScriptEngine> (state, "var heap = []; for (var i = 0; i < " + juce::String (c.heldObjects) + "; i++) heap.push({});"
                                          "var numbers = []; for (var i = 0; i < 20000; i++) numbers.push((i * 7919) % 20000);"
                                          "var text = new Array(20001).join('x'), json = JSON.stringify(numbers);", c.run);
}

BENCHMARK (BM_DuktapeStop)->DenseRange (0, (int) std::size (stopCases) - 1)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
