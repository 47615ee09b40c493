// After the user says stop, no more of a Lua script runs, wherever Lua would run its code with
// the interpreter's hook off (message handlers, closing a coroutine the stop ended); and once
// the question is due a script is asked before its next instruction, however long each of its
// built-in calls takes: the run's timer says so by a signal to its thread, and nothing of the
// timer outlives the run.

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/engines/LuaPollSignal.h"
#include "scripting/tests/HeldPollSignal.h"
#include "scripting/tests/LuaTestRun.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SignallingRunClock.h"
#include "scripting/tests/SteppedRunClock.h"
#include "scripting/tests/SystemRunClock.h"
#include "tools/testing/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace
{
TEST (LuaStop, AfterTheUserSaysStopNoMoreOfTheScriptRunsAndItsEditUndoesInOneStep)
{
    // Each loop stands for one without end: it counts its rounds in n, up to far more than run
    // before the question comes. Lua would run the handlers and __close methods with its hook
    // off; a coroutine the stop ended hands the stop on to the thread that resumed it at once.
    struct Case
    {
        const char* code;
        int mostRounds;
    };
    const Case cases[] = {
        { "xpcall(error, function(m) while n < rounds do n = n + 1 end end)", 10000 },
        { "xpcall(function() while true do end end, function(m) while n < rounds do n = n + 1 end return m end)", 10000 },
        { "coroutine.wrap(function()\n"
          "  local x <close> = setmetatable({}, { __close = function() while n < rounds do n = n + 1 end end })\n"
          "  while true do end\n"
          "end)()",
          10000 },
        { "local co = coroutine.create(function()\n"
          "  local x <close> = setmetatable({}, { __close = function() while n < rounds do n = n + 1 end end })\n"
          "  while true do end\n"
          "end)\n"
          "coroutine.resume(co)\n"
          "coroutine.close(co)",
          10000 },
        { "while n < rounds do pcall(function() while n < rounds do n = n + 1 end end) end", 10000 },
        { "while n < rounds do coroutine.resume(coroutine.create(function() while true do end end)) n = n + 1 end", 0 },
        // A handler written in C that reaches the script's code through a metamethod or a
        // function of the script's choosing, called with the stop message.
        { "getmetatable('').__tostring = function() while n < rounds do n = n + 1 end return '' end\n"
          "xpcall(function() while true do end end, tostring)",
          0 },
        { "getmetatable('').__tostring = function() while n < rounds do n = n + 1 end return '' end\n"
          "xpcall(function() while true do end end, print)",
          0 },
        { "getmetatable('').__call = function() while n < rounds do n = n + 1 end end\n"
          "xpcall(function() while true do end end, pcall)",
          0 },
        { "package.searchers = { function() while n < rounds do n = n + 1 end end }\n"
          "xpcall(function() while true do end end, require)",
          0 },
        // Stopped while compiling: load gives its failure back, and no more of the script runs.
        { "local f = load('return x' .. string.rep(' and x', 10000))\n"
          "while n < rounds do n = n + 1 end",
          0 },
    };
    const SteppedRunClock clock (10);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        LuaTestRun run (1);
        auto& [errors, host, engine] = run;
        host.undo.beginNewTransaction();
        engine.execute (juce::String ("n, rounds = 0, 3000000\n"
                                      "QL:getProject():getTrack(1):getGroupReference(1):getTarget():getNote(1):setLyrics('edited')\n")
                        + c.code);
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_TRUE (engine.isAborted());
        EXPECT_LE ((int) engine.evaluate ("return n"), c.mostRounds) << "the script ran on after the stop";
        EXPECT_EQ (host.mainGroup().getNote (0)->lyrics, "edited");
        host.undo.undo();
        EXPECT_EQ (host.mainGroup().getNote (0)->lyrics, "n0");
    }
}

TEST (LuaStop, ACoroutineTheStopEndedClosesNothingInALaterRun)
{
    // Lua keeps the hook off on a coroutine the stop ended; a later run that closes it would
    // run its __close where no stop reaches. The later run is asked at its tenth check and
    // stopped: its own loops stop long before they count to the end.
    const char* pending = "local x <close> = setmetatable({}, { __close = function() while n < rounds do n = n + 1 end end })\n";
    // The run, a coroutine.wrap inside it and a coroutine inside that one each wait to close a
    // variable when the innermost is stopped.
    const juce::String stoppedRun = juce::String ("n, rounds = 0, 3000000\n"
                                                  "co = coroutine.create(function()\n") + pending + "  while true do end\nend)\n"
                                    "wrapped = coroutine.wrap(function()\n" + pending + "  coroutine.resume(co)\nend)\n"
                                    "main = coroutine.running()\n" + pending + "pcall(wrapped)";
    struct Case
    {
        const char* laterRun;
        bool throughCallback; // else as a text
    };
    const Case cases[] = {
        { "coroutine.close(co)", false },
        { "coroutine.close(main)", false },
        { "wrapped()", false },
        { "coroutine.close(co)", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.laterRun);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        {
            const SteppedRunClock clock (10);
            engine.execute (stoppedRun);
        }
        ASSERT_EQ (host.dialogs.askedToStop.size(), 1);
        ASSERT_TRUE (engine.wasStoppedByUser());
        const auto later = engine.evaluate (juce::String ("return function() ") + c.laterRun + " end");
        {
            const SteppedRunClock clock (10);
            if (c.throughCallback)
                engine.callFunction (later, juce::var::NativeFunctionArgs ({}, nullptr, 0));
            else
                engine.execute (c.laterRun);
        }
        EXPECT_LE ((int) engine.evaluate ("return n"), 10000) << "a __close ran where no stop reaches it";
    }
}

TEST (LuaStop, ACoroutineClosesNothingLaterWhereverTheStopEndedIt)
{
    // Each way the stop can end a coroutine, each way a later run can close it: its __close
    // never runs. The stopped run asks at its fifth check, inside the coroutine's last call.
    struct Ending
    {
        const char* name;
        const char* call;
    };
    const Ending endings[] = {
        { "the hook", "while true do end" },
        { "the pattern matcher's question", "string.find(string.rep('a', 100000), '.-.-.-b')" },
        { "a built-in's paced question", "table.unpack(t)" },
        { "an allocation refused once a built-in's question said stop", "for i = 1, 30 do local s = string.rep('x', 1 << 22) end" },
        { "a call of the studio's", "while true do QL:getProject() end" },
    };
    struct Closing
    {
        const char* start; // how the stopped run starts the coroutine
        const char* later;
    };
    const Closing closings[] = {
        { "coroutine.resume(co)", "coroutine.close(co)" },
        { "pcall(wrapped)", "wrapped()" },
        { "coroutine.resume(co)", "do local x <close> = setmetatable({}, { __close = function() coroutine.close(co) end }) end" },
        { "coroutine.resume(co)", "setmetatable({}, { __gc = function() coroutine.close(co) end }) collectgarbage()" },
    };
    for (const auto& ending : endings)
        for (const auto& closing : closings)
        {
            SCOPED_TRACE (juce::String (ending.name) + "; later " + closing.later);
            LuaTestRun run;
            auto& [errors, host, engine] = run;
            engine.execute ("closed, t = 0, {} for i = 1, 100000 do t[i] = i end");
            {
                const SteppedRunClock clock (5);
                engine.execute (juce::String ("local function body()\n"
                                              "  local x <close> = setmetatable({}, { __close = function() closed = closed + 1 end })\n  ")
                                + ending.call + "\nend\n"
                                + "co, wrapped = coroutine.create(body), coroutine.wrap(body)\n" + closing.start);
            }
            ASSERT_TRUE (engine.wasStoppedByUser());
            EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
            engine.execute (closing.later);
            EXPECT_EQ (engine.evaluate ("return closed"), juce::var (0)) << "the stopped run's __close ran later";
        }
}

TEST (LuaStop, OnceTheQuestionIsDueTheScriptIsAskedBeforeItsNextCall)
{
    // Loops of built-in calls, each of which may take a tenth of a second on a long value: no
    // call may run between the question falling due and the question.
    const char* loops[] = {
        "while true do n = n + 1 local _ = utf8.len(s) end",
        "while true do n = n + 1 local _ = s < t end",
        "while true do n = n + 1 local _ = tonumber(spaces) end",
        "while true do n = n + 1 local _ = string.packsize(format) end",
        "while true do n = n + 1 local _ = table.concat(items) end",
        "while true do n = n + 1 collectgarbage() end",
        "while true do n = n + 1 local _ = s:find('x', 1, true) end",
    };
    for (const auto* loop : loops)
    {
        SCOPED_TRACE (loop);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        engine.execute ("n, s, t, spaces, format, items = 0, ('a'):rep(100), ('a'):rep(100) .. 'b', (' '):rep(100), ('i'):rep(100), { 'a', 'b' }");
        {
            const SteppedRunClock due (0);
            engine.execute (loop);
        }
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_EQ (engine.evaluate ("return n"), juce::var (0));
    }
}

// Says when a script has started: its first host call.
class StartSignallingHost : public ScriptTestHost
{
public:
    Project* getProject() override
    {
        if (! signalled.exchange (true))
            started.set_value();
        return ScriptTestHost::getProject();
    }

    std::promise<void> started;
    std::atomic<bool> signalled { false };
};

TEST (LuaStop, ThePollSignalFromAnotherThreadHasALoopOfBuiltInCallsAsked)
{
    std::atomic<bool> due { false };
    const auto previousClock = SuspendableScriptEngine::setRunClock ([&due] { return due ? 1'000'000u : 0u; });
    const auto previousDelay = SuspendableScriptEngine::setBusyQuestionDelay (1000);
    StartSignallingHost host;
    LuaScriptEngine engine (&host);
    RecordingErrorHandler errors;
    engine.setErrorHandler (&errors);
    std::thread alarm ([&, engineThread = pthread_self()] {
        EXPECT_EQ (host.started.get_future().wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)), std::future_status::ready);
        due = true;
        LuaPollSignal::send (engineThread);
    });
    engine.execute ("local s = ('a'):rep(1000) QL:getProject() while true do local _ = utf8.len(s) end");
    alarm.join();
    SuspendableScriptEngine::setRunClock (previousClock);
    SuspendableScriptEngine::setBusyQuestionDelay (previousDelay);

    EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
    EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
    EXPECT_TRUE (engine.isAborted());
}

// Sends standard output to a file of its own while it lives, so that a test counts the bytes a
// script prints.
class CapturedOutput
{
public:
    CapturedOutput()
    {
        std::fflush (stdout);
        const auto path = juce::File::createTempFile ("out").getFullPathName();
        file = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ::unlink (path.toRawUTF8());
        saved = ::dup (STDOUT_FILENO);
        ::dup2 (file, STDOUT_FILENO);
    }
    ~CapturedOutput()
    {
        std::fflush (stdout);
        ::dup2 (saved, STDOUT_FILENO);
        ::close (saved);
        ::close (file);
    }
    CapturedOutput (const CapturedOutput&) = delete;
    CapturedOutput& operator= (const CapturedOutput&) = delete;

    off_t bytes() const
    {
        struct stat status {};
        return ::fstat (file, &status) == 0 ? status.st_size : -1;
    }

private:
    int file = -1, saved = -1;
};

TEST (LuaStop, ABuiltInCallingCFunctionsBackIsAskedBeforeItsNextCallOnceTheTimerFired)
{
    // print, a C function, as the comparator and as the replacement function: no instruction
    // runs between its calls, each of which could take long (a full collection would on a large
    // heap), and each leaves its bytes in the output. The timer's signal comes at the built-in's
    // first look at the clock, once it has called print; the question must come before the next
    // call.
    struct Case
    {
        const char* call;
        int bytesPerCall;
    };
    const Case cases[] = {
        { "table.sort(t, print)", 4 },
        { "string.gsub(s, 'a-x', print)", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.call);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        engine.execute ("t, s = {}, (('a'):rep(100) .. 'x'):rep(20000) for i = 1, 3000 do t[i] = 'x' end");
        ASSERT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");

        off_t atSignal = -1, atQuestion = -1;
        {
            const CapturedOutput output;
            bool due = false;
            const auto previousClock = SuspendableScriptEngine::setRunClock ([&] {
                if (! due && output.bytes() > 0)
                {
                    atSignal = output.bytes();
                    due = true;
                    LuaPollSignal::send (pthread_self()); // as the run's timer does at the deadline
                    return 0u;
                }
                return due ? 1'000'000u : 0u;
            });
            const auto previousDelay = SuspendableScriptEngine::setBusyQuestionDelay (1000);
            host.dialogs.stopBusyScript = [&] {
                atQuestion = output.bytes();
                return true;
            };
            engine.execute (c.call);
            SuspendableScriptEngine::setRunClock (previousClock);
            SuspendableScriptEngine::setBusyQuestionDelay (previousDelay);
        }
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        ASSERT_GT (atSignal, 0) << "the built-in never looked at the clock";
        EXPECT_LE (atQuestion - atSignal, c.bytesPerCall) << "the built-in called on after the timer fired";
    }
}

TEST (LuaStop, OnceTheTimerFiredALongBuiltInLooksAtTheClockAtEachPacedPoll)
{
    // table.concat polls every sixteen elements: some 6,000 times here, of which it looks at
    // the clock only every 256th while the timer has not fired.
    LuaTestRun run;
    auto& [errors, host, engine] = run;
    engine.execute ("t = {} for i = 1, 100000 do t[i] = 'x' end");
    int readings = 0;
    {
        const SignallingRunClock clock;
        engine.execute ("local _ = table.concat(t)");
        readings = clock.readings;
    }
    EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
    EXPECT_TRUE (host.dialogs.askedToStop.isEmpty());
    EXPECT_GT (readings, 1000) << "the fired timer was not heard at the paced polls";
}

TEST (LuaStop, ASortStoppedAnywhereLeavesEveryElementInTheTable)
{
    // Stopped at each look at the clock in turn, while the sort reads, compares or writes its
    // elements back, in each of its ways to sort: the table keeps its elements, in some order.
    // (The tables have metatables, so that the elements go back by swaps with the question
    // between them; a loop of a thousand instructions first has the clock read, and so the timer
    // fire, before the sort.)
    const char* sorts[] = { "table.sort(t)", "table.sort(t, math.ult)", "table.sort(s)" };
    const char* everyElementOnce = "local function once(u) local seen = {} for i = 1, 40 do local v = u[i] if v == nil or seen[v] then return false end "
                                   "seen[v] = true end return #u == 40 end return once(t) and once(s)";
    for (const auto* sort : sorts)
    {
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        for (int dueAt = 1;; ++dueAt)
        {
            SCOPED_TRACE (juce::String (sort) + " stopped at reading " + juce::String (dueAt));
            host.dialogs.askedToStop.clear();
            engine.execute ("t, s = setmetatable({}, {}), setmetatable({}, {}) for i = 1, 40 do t[i] = (i * 7) % 41 s[i] = tostring(t[i]) end");
            {
                const SignallingRunClock clock (dueAt);
                engine.execute (juce::String ("for i = 1, 1000 do end ") + sort);
            }
            EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
            EXPECT_TRUE ((bool) engine.evaluate (everyElementOnce)) << "the stop lost an element";
            if (host.dialogs.askedToStop.isEmpty())
                break; // the sort ended before the question came
        }
    }
}

TEST (LuaStop, WhileTheRunsTimerIsSetNoInstructionIsCountedAndTheDeadlineStillAsks)
{
    // A hook has the interpreter call into the debug library at every instruction; on the
    // system's clock the run's timer signals the deadline, so nothing counts instructions before
    // it, in the run, in a coroutine or in a sort's order function. Under a test's clock the
    // count polls, so that the test says when the time has passed. A loop that reads no clock is
    // still asked at its deadline, by the signal alone. (Its io.write of nothing calls the C
    // library, where a thread sanitizer delivers the signals it holds.)
    const char* loops[] = {
        "local n = 0 for i = 1, 200000 do n = n + i end",
        "coroutine.wrap(function() local n = 0 for i = 1, 200000 do n = n + i end end)()",
        "local t = {} for i = 1, 2000 do t[i] = (i * 7) % 2003 end table.sort(t, function(a, b) return a > b end)",
    };
    for (const auto* loop : loops)
    {
        SCOPED_TRACE (loop);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        {
            const SystemRunClock clock (600000);
            engine.execute (loop);
        }
        EXPECT_EQ (engine.getCountedPolls(), 0) << "instructions were counted while the timer was set";
        {
            const SteppedRunClock clock (1 << 30);
            engine.execute (loop);
        }
        EXPECT_GT (engine.getCountedPolls(), 10) << "under a test's clock nothing read it";
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
    }

    LuaTestRun run;
    auto& [errors, host, engine] = run;
    bool gaveUp = false;
    {
        const SystemRunClock clock (1);
        gaveUp = ql::testing::neededRescue ([&] { engine.execute ("local n = 0 while true do n = n + 1 io.write('') end"); },
                                            [engineThread = pthread_self()] { LuaPollSignal::send (engineThread); });
    }
    EXPECT_FALSE (gaveUp) << "the loop was not asked at its deadline";
    EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
    EXPECT_TRUE (engine.isAborted());
}

TEST (LuaStop, AtItsDeadlineTheRunsTimerHasALoopOfLongBuiltInCallsAsked)
{
    // Each call of utf8.len scans sixteen megabytes, far longer than the delay; between two polls
    // by the count of instructions or of allocations the loop makes dozens of them. Inside a
    // coroutine the signal must reach the thread that runs, and be heard there; the loops inside
    // coroutines allocate nothing, so that only the signal can have them asked. (Their io.write
    // of nothing calls the C library, where a thread sanitizer delivers the signals it holds.)
    const char* loops[] = {
        "while true do n = n + 1 local _ = utf8.len(s) + #tostring(n) end",
        "coroutine.wrap(function() while true do n = n + 1 local _ = utf8.len(s) io.write('') end end)()",
        "coroutine.resume(coroutine.create(function() while true do n = n + 1 local _ = utf8.len(s) io.write('') end end))",
        "while true do n = n + 1 coroutine.wrap(function() return utf8.len(s) end)() end",
    };
    for (const auto* loop : loops)
    {
        SCOPED_TRACE (loop);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        engine.execute ("n, s = 0, ('a'):rep(1 << 24)");
        bool gaveUp = false;
        {
            const SystemRunClock clock (1);
            gaveUp = ql::testing::neededRescue ([&] { engine.execute (loop); },
                                                [engineThread = pthread_self()] { LuaPollSignal::send (engineThread); });
        }
        EXPECT_FALSE (gaveUp) << "the script was not asked";
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_TRUE (engine.isAborted());
        EXPECT_LE ((int) engine.evaluate ("return n"), 3) << "the script went on calling after its deadline";
    }
}

TEST (LuaStop, NoTimerOfARunThatEndedOrWaitsSendsItsSignalLater)
{
    // After the run a timer of the test's own, set to the same delay, sends the same signal: it
    // comes after the run's deadline, so a timer the run left behind would have sent first.
    constexpr int delayMs = 50, testsOwn = 7;
    const char* runs[] = { "QL:getProject()", "QL:showMessageBox('Box', 'waits')" };
    for (const auto* code : runs)
    {
        SCOPED_TRACE (code);
        LuaTestRun run;
        auto& [errors, host, engine] = run;
        HeldPollSignal held;
        {
            const SystemRunClock clock (delayMs);
            engine.execute (code);
        }
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        held.dropWaiting(); // a deadline that passed while the run went on (a slow machine)

        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = LuaPollSignal::number;
        event.sigev_value.sival_int = testsOwn;
        event._sigev_un._tid = gettid();
        timer_t timer {};
        ASSERT_EQ (timer_create (CLOCK_MONOTONIC, &event, &timer), 0);
        itimerspec deadline {};
        deadline.it_value.tv_nsec = delayMs * 1'000'000L;
        timer_settime (timer, 0, &deadline, nullptr);
        EXPECT_EQ (held.next(), testsOwn) << "a signal of the run came after it";
        timer_delete (timer);
    }
}

TEST (LuaStop, AStoppedRunLeavesNoMemoryBehindWhereverTheStopLands)
{
    // Each built-in holds a large buffer (a to-be-closed value on the run's stack, freed by its
    // finalizer once the stopped run's thread is collected) while it builds its result. The run
    // is stopped at each look at the clock in turn, twice in a row (the second time a look
    // later, where the collector may finalize what the first left), then a later run collects
    // everything: the memory in use comes back to what it was. A buffer whose release the stop
    // broke stays held for good.
    const char* builtins[] = {
        "local _ = ('x'):rep(1 << 20)",
        "local s = ('x'):rep(1 << 18) local _ = table.concat({ s, s, s, s })",
        "local s = ('x'):rep(1 << 19) local _ = string.format('%s%s', s, s)",
        "local s = ('x'):rep(1 << 17) local _ = s:gsub('y', 'z')", // polls every few characters: a shorter subject
        // The studio's values, each freed by a finalizer of the studio's.
        "for i = 1, 10 do local _ = QL:getProject():getTrack(1) end local _ = ('x'):rep(1 << 20)",
    };
    const auto collect = "collectgarbage() collectgarbage()";
    for (const auto* builtin : builtins)
    {
        for (int dueAt = 1;; ++dueAt)
        {
            SCOPED_TRACE (juce::String (builtin) + " stopped at reading " + juce::String (dueAt));
            LuaTestRun run;
            auto& [errors, host, engine] = run;
            engine.execute (collect);
            const auto before = engine.getMemoryInUse();
            for (int later = 0; later < 2; ++later)
            {
                const SignallingRunClock clock (dueAt + later);
                engine.execute (builtin);
            }
            engine.execute (collect);
            EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
            EXPECT_LE (engine.getMemoryInUse(), before + (size_t (1) << 15)) << "the stopped run left memory behind";
            if (host.dialogs.askedToStop.isEmpty())
                break; // the built-in ended before the question came
        }
    }
}
} // namespace
