// Times a user's stop of one hostile run through a real engine with a one-second question
// delay: the seconds from the run's start to the question, and from the answer "stop" to the
// run's end, reported as the benchmark's counters. The setup runs first, unasked.
#pragma once

#include "scripting/tests/ScriptTestHost.h"

#include <benchmark/benchmark.h>

template <typename Engine>
void timeStopOfRun (benchmark::State& state, const juce::String& setup, const juce::String& run)
{
    const int previousDelay = SuspendableScriptEngine::setBusyQuestionDelay (1000);
    double toQuestion = 0, stopToEnd = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        ScriptTestHost host;
        Engine engine (&host);
        RecordingErrorHandler errors;
        engine.setErrorHandler (&errors);
        host.dialogs.stopBusyScript = [] { return false; };
        engine.execute (setup);
        double asked = -1;
        host.dialogs.stopBusyScript = [&] {
            asked = juce::Time::getMillisecondCounterHiRes();
            return true;
        };
        state.ResumeTiming();
        const double start = juce::Time::getMillisecondCounterHiRes();
        engine.execute (run);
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
