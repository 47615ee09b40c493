// While a run's timer is set a Lua loop runs with no hook, and the timer's signal alone has it
// asked: whatever mask the script's thread inherited, whatever a library on that thread does
// with its mask, and whatever handler another program installed before the studio's, a loop
// that reads no clock and calls nothing of the studio's is asked once the timer fires, and the
// other program's handler still hears its own signals. A signal that lands as the hook is being
// changed is not lost.

#include "scripting/engines/LuaScriptEngine.h"
#include "scripting/engines/RunPollSignal.h"
#include "scripting/tests/HeldPollSignal.h"
#include "scripting/tests/ScriptTestHost.h"
#include "scripting/tests/SystemRunClock.h"
#include "tools/testing/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <pthread.h>
#include <signal.h>

namespace
{
// The loop never asked otherwise: it reads no clock and calls nothing of the studio's. (Its
// io.write of nothing calls the C library, where a thread sanitizer delivers the signals it
// holds.)
constexpr const char* endlessLoop = "while true do io.write('') end";

// A test's last resort where the run's signal never comes: another signal, which no test here
// holds back, runs the poll signal's action on the script's thread, so that the loop is asked
// and the test fails instead of hanging.
class PollRescue
{
public:
    PollRescue()
    {
        struct sigaction rescue {};
        rescue.sa_handler = [] (int) {
            const auto action = RunPollSignal::setAction (nullptr);
            RunPollSignal::setAction (action);
            if (action != nullptr)
                action();
        };
        sigemptyset (&rescue.sa_mask);
        sigaction (signal, &rescue, &previous);
    }
    ~PollRescue() { sigaction (signal, &previous, nullptr); }
    PollRescue (const PollRescue&) = delete;
    PollRescue& operator= (const PollRescue&) = delete;

    // Runs `work` on this thread; true when it needed rescuing.
    bool neededRescue (const std::function<void()>& work)
    {
        return ql::testing::neededRescue (work, [thread = pthread_self()] { pthread_kill (thread, signal); });
    }

private:
    static constexpr int signal = SIGUSR2;
    struct sigaction previous {};
};

// Says when a script has reached its second host call, after doing at each what the test asks
// (a library of the host's changing the thread's mask).
class SecondCallSignallingHost : public ScriptTestHost
{
public:
    Project* getProject() override
    {
        if (atCall)
            atCall();
        if (++calls == 2)
            reached.set_value();
        return ScriptTestHost::getProject();
    }

    std::function<void()> atCall;
    std::promise<void> reached;
    std::atomic<int> calls { 0 };
};

struct TimedLoop
{
    TimedLoop() { engine.setErrorHandler (&errors); }

    // Runs a long loop and then the endless one on the system's clock with a deadline far ahead,
    // so that the run's timer is set and the loops run with no hook; once the script has made its
    // second host call, before the endless loop, the test fires the timer: the question falls due
    // and the timer's signal is sent to this thread. Whether the loop was asked without rescue.
    bool runAndFireTheTimer()
    {
        PollRescue rescue;
        const SystemRunClock clock (600'000);
        std::thread timer ([this, scriptThread = pthread_self()] {
            EXPECT_EQ (host.reached.get_future().wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)), std::future_status::ready);
            SuspendableScriptEngine::setBusyQuestionDelay (0);
            RunPollSignal::send (scriptThread);
        });
        const bool rescued = rescue.neededRescue ([this] {
            engine.execute (juce::String ("QL:getProject() for i = 1, 100000 do io.write('') end QL:getProject() ") + endlessLoop);
        });
        timer.join();
        return ! rescued;
    }

    // The long loop ran with no hook (after each host call the count polls once, to look whether
    // the signal still reaches the thread), or polled by the count all along.
    void expectPolls (bool byCount)
    {
        if (byCount)
            EXPECT_GT (engine.getCountedPolls(), 100);
        else
            EXPECT_LE (engine.getCountedPolls(), 2) << "the loop was hooked where the timer's signal reaches it";
    }

    void expectStopped()
    {
        EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
        EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
        EXPECT_TRUE (engine.wasStoppedByUser());
    }

    RecordingErrorHandler errors;
    SecondCallSignallingHost host;
    LuaScriptEngine engine { &host };
};

// Another program's handler of the run's signal, installed before the studio's: it counts what
// reaches it.
std::atomic<int> foreignSignals { 0 };

void installForeignHandler()
{
    struct sigaction foreign {};
    foreign.sa_handler = [] (int) { ++foreignSignals; };
    sigemptyset (&foreign.sa_mask);
    sigaction (RunPollSignal::number, &foreign, nullptr);
}

TEST (LuaPollSignal, TheTimerHasAnUnhookedLoopAskedWhateverTheThreadsMaskAndTheHandlersBeforeTheStudios)
{
    struct Case
    {
        const char* name;
        std::function<void (TimedLoop&)> run;
        bool polledByCount; // else the loop ran with no hook, as the timer lets it
    };
    const Case cases[] = {
        { "held back on the thread as the run starts",
          [] (TimedLoop& loop) {
              const HeldPollSignal held;
              EXPECT_TRUE (loop.runAndFireTheTimer()) << "the loop was never asked";
          },
          false },
        { "held back by a library in a host call of the run",
          [] (TimedLoop& loop) {
              sigset_t poll;
              sigemptyset (&poll);
              sigaddset (&poll, RunPollSignal::number);
              loop.host.atCall = [poll] { pthread_sigmask (SIG_BLOCK, &poll, nullptr); };
              EXPECT_TRUE (loop.runAndFireTheTimer()) << "the loop was never asked";
              HeldPollSignal().dropWaiting(); // and the thread lets the signal through again
          },
          true },
        { "another program's handler installed before the studio's",
          [] (TimedLoop& loop) {
              installForeignHandler();
              foreignSignals = 0;
              EXPECT_TRUE (loop.runAndFireTheTimer()) << "the loop was never asked";
              EXPECT_EQ (foreignSignals, 0) << "the run's signal reached the other program";
              pthread_kill (pthread_self(), RunPollSignal::number); // the other program's own
              EXPECT_EQ (foreignSignals, 1) << "the other program's handler no longer hears its signal";
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TimedLoop loop;
        c.run (loop);
        loop.expectStopped();
        loop.expectPolls (c.polledByCount);
    }
}

TEST (LuaPollSignal, AThreadMadeWithTheSignalHeldBackHasItsLoopAsked)
{
    // The mask a thread starts with is its maker's, as a process's is the one it was started with.
    std::thread scriptThread;
    {
        const HeldPollSignal held;
        scriptThread = std::thread ([] {
            TimedLoop loop;
            EXPECT_TRUE (loop.runAndFireTheTimer()) << "the loop was never asked";
            loop.expectStopped();
            loop.expectPolls (false);
        });
    }
    scriptThread.join();
}

TEST (LuaPollSignal, OnTheSystemClockTheDeadlineAsksALoopOnAThreadThatHoldsTheSignalBack)
{
    // As the user meets it, with another program's handler installed first: the question is due
    // after a millisecond, and the run's own timer fires.
    installForeignHandler();
    const HeldPollSignal held;
    RecordingErrorHandler errors;
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    engine.setErrorHandler (&errors);
    PollRescue rescue;
    bool rescued = false;
    {
        const SystemRunClock clock (1);
        rescued = rescue.neededRescue ([&] { engine.execute (endlessLoop); });
    }
    EXPECT_FALSE (rescued) << "the loop was not asked at its deadline";
    EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
    EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
    EXPECT_TRUE (engine.wasStoppedByUser());
}

// Told of the first change of the run thread's hook (as the run starts); whether the next is
// where the timer fires.
std::atomic<std::promise<void>*> firstHookChange { nullptr };
std::atomic<bool> fireAtHookChange { false };

TEST (LuaPollSignal, ATimersSignalLandingAsTheHookChangesStillHasTheLoopAsked)
{
    // The run's thread loses the hook of the state it was made from as it starts. Once the loop
    // runs, the test has it poll before the deadline (a signal that came early by the run clock's
    // reckoning): asked nothing, it loses its hook again, and the timer fires just before that
    // change, so that the change overwrites the poll its signal set. The loop allocates nothing,
    // so that nothing else looks at what the signal said.
    RecordingErrorHandler errors;
    ScriptTestHost host;
    LuaScriptEngine engine (&host);
    engine.setErrorHandler (&errors);
    PollRescue rescue;
    bool rescued = false;
    {
        const SystemRunClock clock (600'000);
        std::promise<void> started;
        firstHookChange = &started;
        fireAtHookChange = false;
        const auto previous = LuaScriptEngine::setHookChangeProbe ([] {
            if (auto* first = firstHookChange.exchange (nullptr))
                first->set_value();
            if (! fireAtHookChange.exchange (false))
                return;
            SuspendableScriptEngine::setBusyQuestionDelay (0);
            RunPollSignal::send (pthread_self());
            std::free (std::malloc (1)); // where a thread sanitizer hands over the signals it holds
        });
        std::thread early ([&started, scriptThread = pthread_self()] {
            EXPECT_EQ (started.get_future().wait_for (std::chrono::milliseconds (ql::testing::eventTimeoutMs)), std::future_status::ready);
            fireAtHookChange = true;
            RunPollSignal::send (scriptThread);
        });
        rescued = rescue.neededRescue ([&] { engine.execute (endlessLoop); });
        early.join();
        LuaScriptEngine::setHookChangeProbe (previous);
    }
    EXPECT_FALSE (rescued) << "the timer's signal was lost";
    EXPECT_EQ (host.dialogs.askedToStop.size(), 1);
    EXPECT_TRUE (errors.errors.isEmpty()) << errors.errors.joinIntoString ("\n");
    EXPECT_TRUE (engine.wasStoppedByUser());
}
} // namespace
