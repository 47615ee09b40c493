// How long an ECMAScript run on a large heap keeps the message thread after the user's stop,
// through the real engine with a one-second question delay: the seconds from the run's start to
// the question and from the stop to the run's end, wherever the stop lands (a backtracking
// regular expression, a long join, a loop that builds a heap, built-ins that call the collector
// back).

#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"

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
    const int previousDelay = SuspendableScriptEngine::setBusyQuestionDelay (1000);
    double toQuestion = 0, stopToEnd = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ScriptTestHost host;
        DuktapeScriptEngine engine (&host);
        RecordingErrorHandler errors;
        engine.setErrorHandler (&errors);
        host.dialogs.stopBusyScript = [] { return false; };
        engine.execute ("var heap = []; for (var i = 0; i < " + juce::String (c.heldObjects) + "; i++) heap.push({});"
                        "var numbers = []; for (var i = 0; i < 20000; i++) numbers.push((i * 7919) % 20000);"
                        "var text = new Array(20001).join('x'), json = JSON.stringify(numbers);");
        double start = 0, asked = -1;
        host.dialogs.stopBusyScript = [&] {
            asked = juce::Time::getMillisecondCounterHiRes();
            return true;
        };
        state.ResumeTiming();
        start = juce::Time::getMillisecondCounterHiRes();
        engine.execute (c.run);
        const double end = juce::Time::getMillisecondCounterHiRes();
        if (asked < 0 || ! errors.errors.isEmpty())
            state.SkipWithError (("not asked; " + errors.errors.joinIntoString ("; ")).toRawUTF8());
        toQuestion = (asked - start) / 1000.0;
        stopToEnd = (end - asked) / 1000.0;
    }
    state.counters["to_question_s"] = toQuestion;
    state.counters["stop_to_end_s"] = stopToEnd;
    SuspendableScriptEngine::setBusyQuestionDelay (previousDelay);
}

BENCHMARK (BM_DuktapeStop)->DenseRange (0, (int) std::size (stopCases) - 1)->Iterations (1)->Unit (benchmark::kSecond);
} // namespace
