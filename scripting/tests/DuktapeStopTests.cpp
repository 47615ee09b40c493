// After the user says stop, an ECMAScript run ends at once whatever its heap holds: while the
// stop unwinds, every allocation a stopped built-in makes is refused, and no refusal may make
// Duktape collect the whole heap (ten times over, before it gives up). Not one statement of the
// script runs after the stop, nor one finalizer, built-in or not, then or as the engine goes;
// and once the run's timer has fired, a built-in looks at the clock at its next poll.

#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/tests/DuktapeTestRun.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SignallingRunClock.h"
#include "scripting/tests/SteppedRunClock.h"
#include "scripting/tests/SystemRunClock.h"

#include <gtest/gtest.h>

namespace
{
// An engine whose heap holds ten thousand objects and what the cases call, made unasked.
struct StoppedHeap
{
    StoppedHeap()
    {
        engine.setErrorHandler (&errors);
        engine.execute ("var heap = []; for (var i = 0; i < 10000; i++) heap.push({});"
                        "var numbers = []; for (var i = 0; i < 2000; i++) numbers.push((i * 7919) % 2000);"
                        "var text = new Array(2001).join('x'), json = JSON.stringify(numbers);"
                        "function backtrack() { return /(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!'); }");
    }

    // Once, at the user's stop, without an error; no refusal made Duktape collect the heap, and
    // the built-ins met the stop a few times (a series of refused attempts is eleven), not once
    // per object the heap holds. The engine runs again after, its heap whole.
    void expectEndedWithoutCollecting()
    {
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (engine.wasStoppedByUser());
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_EQ (engine.getCollectionsForcedByStops(), 0);
        EXPECT_LE (engine.getStopsOfBuiltins(), 64);
        EXPECT_EQ (engine.evaluate ("heap.length"), juce::var (10000));
    }

    RecordingErrorHandler errors;
    ScriptTestHost host;
    DuktapeScriptEngine engine { &host };
};

TEST (DuktapeStop, AStopForcesNoCollectionWhereverItLands)
{
    struct Case
    {
        const char* where;
        const char* code;
    };
    const Case cases[] = {
        { "a backtracking regular expression", "backtrack()" },
        { "a join's allocations", "new Array(1e7).join('x')" },
        { "building a heap", "var more = []; for (;;) more.push({})" },
        { "building a heap, throwing what it caught", "var more = []; try { for (;;) more.push({}); } catch (e) { throw new Error('caught ' + e); }" },
        { "a sort with the collector as its comparator", "numbers.sort(Duktape.gc)" },
        { "a replace with the collector as its function", "text.replace(/x/g, Duktape.gc)" },
        { "JSON.parse with the collector as its reviver", "JSON.parse(json, Duktape.gc)" },
        { "a comparator that collects", "numbers.sort(function(a, b) { Duktape.gc(); return a - b; })" },
        { "a collection that compacts every object", "for (;;) Duktape.gc(1)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        StoppedHeap stopped;
        {
            // Asked at the fifth check: inside the call, long before it could end.
            const SteppedRunClock clock (5);
            stopped.engine.execute (c.code);
        }
        stopped.expectEndedWithoutCollecting();
    }
}

TEST (DuktapeStop, OnTheSystemClockTheStopOfARegularExpressionForcesNoCollection)
{
    // As the user meets it: the question is due after a millisecond and comes at the expression's
    // next look at the clock.
    StoppedHeap stopped;
    {
        const SystemRunClock clock (1);
        stopped.engine.execute ("backtrack()");
    }
    stopped.expectEndedWithoutCollecting();
}

// Asked once, stopped by the user, nothing reported.
void expectStoppedOnce (DuktapeTestRun& run)
{
    EXPECT_EQ (run.host.dialogs.askedToStop.size(), 1);
    EXPECT_TRUE (run.engine.wasStoppedByUser());
    EXPECT_TRUE (run.errors.errors.isEmpty()) << run.errors.errors.joinIntoString ("\n");
}

TEST (DuktapeStop, NoStatementRunsAfterTheStopWhereverItLands)
{
    // The stop lands at a host call's check, inside a built-in, or at an allocation; a finally or
    // a catch around the loop must not run a statement of its own after it.
    const char* landings[] = { "QL.blickRoundTo(1000, 480)", "/(a+)+$/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!')",
                               "new Array(1e6).join('x')" };
    const char* handlers[] = { "finally", "catch (e)" };
    for (const auto* landing : landings)
        for (const auto* handler : handlers)
        {
            SCOPED_TRACE (juce::String (landing) + " / " + handler);
            DuktapeTestRun run;
            run.engine.execute ("var count = -1;");
            {
                const SteppedRunClock clock (50);
                run.engine.execute (juce::String ("try { for (;;) ") + landing + "; } " + handler + " { count = 0; while (count < 1e9) count++; }");
            }
            expectStoppedOnce (run);
            EXPECT_EQ (run.engine.evaluate ("count"), juce::var (-1));
        }
}

TEST (DuktapeStop, NoFinalizerRunsAfterTheStop)
{
    // A thousand objects held by the stopped function, each with a finalizer that leaves a mark,
    // are let go as the stop unwinds. A built-in runs no instruction where the stop could be met.
    struct Case
    {
        const char* kind;
        const char* finalizer;
    };
    const Case cases[] = {
        { "a bound built-in", "Array.prototype.push.bind(marks, 1)" },
        { "a script function", "function () { marks.push(1); }" },
        { "a built-in calling the script back", "Array.prototype.forEach.bind([1], function () { marks.push(1); })" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        DuktapeTestRun run;
        run.engine.execute (juce::String ("var marks = []; function hold() { var held = []; for (var i = 0; i < 1000; i++) { var o = {}; Duktape.fin(o, ")
                            + c.finalizer + "); held.push(o); } for (;;) {} }");
        {
            const SteppedRunClock clock (50);
            run.engine.execute ("hold()");
        }
        expectStoppedOnce (run);
        EXPECT_EQ (run.engine.evaluate ("marks.length"), juce::var (0));
    }
}

TEST (DuktapeStop, DeletingAnEngineRunsNoFinalizerOfTheScript)
{
    // Each finalizer would take a megabyte: a bound built-in, which no stop could reach, and a
    // script function. The host's own finalizers (of the values its objects wrap) still run.
    const char* finalizers[] = { "String.prototype.repeat.bind('x', 1 << 20)", "function () { 'x'.repeat(1 << 20); }" };
    for (const auto* finalizer : finalizers)
    {
        SCOPED_TRACE (finalizer);
        auto run = std::make_unique<DuktapeTestRun>();
        run->engine.execute (juce::String ("var kept = [QL.getProject()]; for (var i = 0; i < 100; i++) { var o = {}; Duktape.fin(o, ") + finalizer
                             + "); kept.push(o); }");
        ASSERT_TRUE (run->errors.errors.isEmpty()) << run->errors.errors.joinIntoString ("\n");
        const auto before = ScriptMemory::getBytesTakenOnThisThread();
        run.reset();
        EXPECT_LT (ScriptMemory::getBytesTakenOnThisThread() - before, size_t (1) << 20);
    }
}

TEST (DuktapeStop, OnceTheTimerFiredABuiltInCallingBackLooksAtTheClockAtEachCall)
{
    // Each call a built-in makes could be long (a full collection of a large heap, as the
    // collector for a comparator is): once the run's timer has fired, every call looks at the
    // clock, however few they are.
    const char* calls[] = { "numbers.sort(Math.min)", "JSON.parse(json, Math.min)", "text.replace(/x/g, Math.min)" };
    for (const auto* call : calls)
    {
        SCOPED_TRACE (call);
        DuktapeTestRun run;
        run.engine.execute ("var numbers = []; for (var i = 0; i < 2000; i++) numbers.push((i * 7919) % 2000);"
                            "var json = JSON.stringify(numbers), text = new Array(2001).join('x');");
        int readings = 0;
        {
            const SignallingRunClock clock;
            run.engine.execute (call);
            readings = clock.readings;
        }
        EXPECT_TRUE (run.errors.errors.isEmpty()) << run.errors.errors.joinIntoString ("\n");
        EXPECT_TRUE (run.host.dialogs.askedToStop.isEmpty());
        EXPECT_GT (readings, 1000) << "the fired timer was not heard at the calls";
    }
}
} // namespace
