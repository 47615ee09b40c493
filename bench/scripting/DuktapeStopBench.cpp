// How long an ECMAScript run that holds a large heap keeps the message thread after the user's
// stop, through the real engine with a one-second question delay: the seconds from the run's
// start to the question and from the stop to the run's end, wherever the stop lands (a
// backtracking regular expression, a long join, the loop that builds the heap, built-ins that
// call the collector back).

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
    const char* run; // after the heap is built, in the same run
    int objects = 1000000;
};

const StopCase stopCases[] = {
    { "regular expression backtracking", "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')" },
    { "regular expression backtracking, 2e6 objects", "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')", 2000000 },
    { "join of 1e7 elements", "new Array(1e7).join('x')" },
    { "the building loop, then return", "", 4000000 },
    { "the building loop, then throw", "throw new Error('built')", 4000000 },
    { "sort(Duktape.gc)", "numbers.sort(Duktape.gc)" },
    { "replace(/x/g, Duktape.gc)", "text.replace(/x/g, Duktape.gc)" },
    { "JSON.parse(text, Duktape.gc)", "JSON.parse(json, Duktape.gc)" },
    { "comparator calling Duktape.gc()", "numbers.sort(function(a, b) { Duktape.gc(); return a - b; })" },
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
        engine.execute ("var numbers = []; for (var i = 0; i < 20000; i++) numbers.push((i * 7919) % 20000);"
                        "var text = new Array(20001).join('x'), json = JSON.stringify(numbers);");
        double start = 0, asked = -1;
        host.dialogs.stopBusyScript = [&] {
            asked = juce::Time::getMillisecondCounterHiRes();
            return true;
        };
        state.ResumeTiming();
        start = juce::Time::getMillisecondCounterHiRes();
        engine.execute ("var heap = []; for (var i = 0; i < " + juce::String (c.objects) + "; i++) heap.push({});" + c.run);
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
