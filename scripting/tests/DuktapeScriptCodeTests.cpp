// Script code the ECMAScript engine reaches after a run's own code has ended (a finalizer of the
// run's value or of a value the host lets go, the text of a thrown value) runs inside a run: under
// the memory limit, and asked and stopped as the run's own code is. The script's finalizers are
// its own business, beside those of the values the host wraps, which nothing of the script
// may release.

#include "scripting/tests/DuktapeTestRun.h"
#include "scripting/tests/SignallingRunClock.h"
#include "scripting/tests/SteppedRunClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
// The scripts' memory limit while it lives.
class ScopedMemoryLimit
{
public:
    explicit ScopedMemoryLimit (size_t bytes) : previous (ScriptMemory::getLimit()) { ScriptMemory::setLimit (bytes); }
    ~ScopedMemoryLimit() { ScriptMemory::setLimit (previous); }
    ScopedMemoryLimit (const ScopedMemoryLimit&) = delete;
    ScopedMemoryLimit& operator= (const ScopedMemoryLimit&) = delete;

private:
    size_t previous;
};

// A way the engine calls the script's function `fin` after a run's own code: `prepare` defines
// what it needs, `reach` makes the engine call it.
struct Reach
{
    const char* way;
    const char* prepare;
    std::function<void (DuktapeScriptEngine&)> reach;
};

std::vector<Reach> reachesAfterTheRun()
{
    return {
        { "a finalizer of the run's value", "",
          [] (DuktapeScriptEngine& e) { e.evaluate ("(function () { var o = {}; Duktape.fin(o, fin); return o; })()"); } },
        { "a finalizer of the value getClientInfo gives", "function getClientInfo() { var o = { name: 'x' }; Duktape.fin(o, fin); return o; }",
          [] (DuktapeScriptEngine& e) { e.getClientInfo(); } },
        { "the text of a thrown value", "", [] (DuktapeScriptEngine& e) { e.execute ("throw { toString: function () { fin(); return 'thrown'; } }"); } },
        { "a finalizer of a function the host lets go between runs", "",
          [] (DuktapeScriptEngine& e)
          {
              // A bound built-in: no prototype nor closure holds it in a cycle until a collection.
              auto function = e.evaluate ("(function () { var f = Math.max.bind(null); Duktape.fin(f, fin); return f; })()");
              function = juce::var();
              e.execute ("0");
          } },
    };
}

TEST (DuktapeScriptCode, WhatRunsAfterTheRunsOwnCodeKeepsTheMemoryLimit)
{
    // `fin` keeps a hundred megabytes, far past the limit. The text of a compile error is the
    // compiler's own: a toString the script put on the errors runs not at all.
    auto reaches = reachesAfterTheRun();
    reaches.push_back ({ "the text of a compile error", "Error.prototype.toString = function () { fin(); return 'x'; };",
                         [] (DuktapeScriptEngine& e) { e.execute ("("); } });
    constexpr size_t limit = size_t (32) << 20;
    for (const auto& r : reaches)
    {
        SCOPED_TRACE (r.way);
        DuktapeTestRun run;
        run.engine.execute (juce::String ("var kept = [], mb = 'x'.repeat(1 << 20); function fin() { for (var i = 0; i < 100; i++) kept.push(mb + i); }")
                            + r.prepare);
        size_t held = 0;
        {
            const ScopedMemoryLimit limited (limit);
            r.reach (run.engine);
            held = run.engine.getMemoryInUse();
        }
        EXPECT_LE (held, limit);
        EXPECT_EQ (run.engine.evaluate ("6 * 7"), juce::var (42));
    }
}

TEST (DuktapeScriptCode, WhatRunsAfterTheRunsOwnCodeIsAskedAndStopped)
{
    // `fin` spends its time inside one built-in, where only the built-in's own checks can ask.
    for (const auto& r : reachesAfterTheRun())
    {
        SCOPED_TRACE (r.way);
        DuktapeTestRun run;
        run.engine.execute (juce::String ("function fin() { /(a+)+$/.test('aaaaaaaaaaaaaaaaaaaa!'); }") + r.prepare);
        {
            const SteppedRunClock clock (50);
            r.reach (run.engine);
        }
        EXPECT_EQ (run.host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (run.engine.wasStoppedByUser());
    }
}

TEST (DuktapeScriptCode, ABuiltInCalledAfterTheRunsOwnCodeEndsAtTheStopWhereverItLands)
{
    // `fin` calls one long built-in, a forEach that has the collector compact the whole heap at
    // each of two hundred elements, so that the stop may land inside a collection, where the
    // collector's own work goes on. Stopped at one look at the clock after another, the built-in
    // does next to nothing after the stop: what the heap takes from the stop to the run's end
    // stays below what a few collections take.
    auto reaches = reachesAfterTheRun();
    reaches.push_back ({ "a finalizer inside the run", "",
                         [] (DuktapeScriptEngine& e) { e.execute ("(function () { var o = {}; Duktape.fin(o, fin); })(); for (;;) {}"); } });
    for (const auto& r : reaches)
        for (int dueAt = 3; dueAt < 300; dueAt += 37)
        {
            SCOPED_TRACE (juce::String (r.way) + ", stopped at reading " + juce::String (dueAt));
            DuktapeTestRun run;
            run.engine.execute (juce::String ("var items = []; for (var i = 0; i < 200; i++) items.push(1); function fin() { items.forEach(Duktape.gc); }")
                                + r.prepare);
            const auto beforeCollection = ScriptMemory::getBytesTakenOnThisThread();
            run.engine.execute ("Duktape.gc(1)");
            const auto perCollection = ScriptMemory::getBytesTakenOnThisThread() - beforeCollection;
            size_t atStop = 0;
            run.host.dialogs.stopBusyScript = [&atStop] {
                atStop = ScriptMemory::getBytesTakenOnThisThread();
                return true;
            };
            {
                const SignallingRunClock clock (dueAt);
                r.reach (run.engine);
            }
            ASSERT_FALSE (run.host.dialogs.askedToStop.isEmpty()); // each run the way makes may be
            EXPECT_LE (ScriptMemory::getBytesTakenOnThisThread() - atStop, 3 * perCollection) << "the built-in went on after the stop";
        }
}

TEST (DuktapeScriptCode, TheScriptsFinalizersRunBesideTheHostsAndReadBackAsSet)
{
    DuktapeTestRun run;
    run.engine.execute ("var runs = 0, f = function () { runs++; };"
                        "(function () { var o = {}; Duktape.fin(o, f); })();"
                        "(function () { Duktape.fin(QL.getProject(), f); })();"
                        "Duktape.gc();");
    EXPECT_EQ (run.engine.evaluate ("runs"), juce::var (2));
    EXPECT_EQ (run.engine.evaluate ("var o = {}; Duktape.fin(o, f); Duktape.fin(o) === f && Duktape.fin(QL.getProject) === undefined"), juce::var (true));
    EXPECT_TRUE (run.errors.errors.isEmpty()) << run.errors.errors.joinIntoString ("\n");
}

TEST (DuktapeScriptCode, AnObjectInheritingFromAHostObjectLeavesWhatItWrapsToIt)
{
    // The inheriting object is finalized first, by the finalizer it inherits.
    DuktapeTestRun run;
    run.engine.execute ("var project = QL.getProject(), method = QL.getProject;"
                        "(function () { Object.create(project); Object.create(method); })(); Duktape.gc();");
    EXPECT_EQ (run.engine.evaluate ("project.getNumTracks() + ',' + typeof method.call(QL)"),
               juce::var (juce::String (run.host.project->getNumTracks()) + ",object"));
    EXPECT_TRUE (run.errors.errors.isEmpty()) << run.errors.errors.joinIntoString ("\n");
}

// A value of the host's that counts its holders.
struct HostValue : juce::ReferenceCountedObject
{
};

TEST (DuktapeScriptCode, TakingTheScriptsFinalizerAwayLeavesTheHostsOwn)
{
    // The object set a finalizer of the script's and took it away again still has the host's,
    // which lets go of what it wraps: when the object is collected, and as the engine goes.
    struct Case
    {
        const char* kind;
        std::function<juce::ReferenceCountedObject*()> make;
    };
    const Case cases[] = {
        { "an opaque value", [] { return new HostValue(); } },
        { "a script object", [] {
              auto* object = new juce::DynamicObject();
              object->setProperty ("__ptr__", 1);
              return object;
          } },
    };
    for (const bool engineGoes : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.kind) + (engineGoes ? ", the engine deleted" : ", collected"));
            const juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> held (c.make());
            juce::var wrapped (held.get());
            auto run = std::make_unique<DuktapeTestRun>();
            const auto setAndClear = run->engine.evaluate ("(function (o) { kept = o; Duktape.fin(o, function () {}); Duktape.fin(o, undefined); })");
            run->engine.callFunction (setAndClear, juce::var::NativeFunctionArgs ({}, &wrapped, 1));
            wrapped = juce::var();
            ASSERT_TRUE (run->errors.errors.isEmpty()) << run->errors.errors.joinIntoString ("\n");
            if (engineGoes)
                run.reset();
            else
                run->engine.execute ("kept = undefined; Duktape.gc();");
            EXPECT_EQ (held->getReferenceCount(), 1) << "what the host wrapped is still held";
        }
}
} // namespace
