// After the user says stop, an ECMAScript run ends at once whatever its heap holds: while the
// stop unwinds, every allocation a stopped built-in makes is refused, and no refusal may make
// Duktape collect the whole heap (ten times over, before it gives up).

#include "scripting/engines/DuktapeScriptEngine.h"
#include "scripting/tests/ScriptTestHost.h"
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
} // namespace
