// The message loops the studio runs inside a turn of the framework's own, for an answer the code
// beneath waits for: the busy script's question (the studio's and a plain session's) and a box
// run modally. The turn around one goes on through what it found due, whatever the nested turns
// watched meanwhile, and runs the callbacks of what is due and nothing else; a signal that ends
// a nested turn's wait leaves the box to its user; and a quit asked for inside one (ending an
// unanswered box with 0), or right after it, ends the outermost loop when nothing else comes to
// wake it.
#include "app/StudioScriptDialogs.h"
#include "appmodel/ChildReaper.h"
#include "appmodel/NestedMessageLoop.h"
#include "scripting/engines/RunPollSignal.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/Watchdog.h"
#include "tools/testing/XErrors.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/CustomModalDialog.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace juce
{
// One turn of the framework's loop: returns once it has dispatched something.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// A descriptor the framework's loop watches, due from the start; at or above `lowest` when given,
// so that a turn calls it after the message queue's.
struct WatchedDescriptor
{
    explicit WatchedDescriptor (std::function<void()> onCall = {}, int lowest = 0) : called (std::move (onCall))
    {
        fd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (lowest > 0)
        {
            const auto high = fcntl (fd, F_DUPFD_CLOEXEC, lowest);
            close (fd);
            fd = high;
        }
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) {
            eventfd_t count = 0;
            eventfd_read (fd, &count);
            if (called)
                called();
        });
        eventfd_write (fd, 1);
    }
    ~WatchedDescriptor()
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        close (fd);
    }

    std::function<void()> called;
    int fd = -1;
};

struct NestedLoopCase
{
    const char* what;
    std::function<void()> ask;    // returns once answered
    std::function<void()> answer; // called inside the nested loop
};

void answerTheModalBox (int result)
{
    if (auto* box = juce::Component::getCurrentlyModalComponent())
        box->exitModalState (result);
}

// The boxes the studio runs in a nested loop, each asked on the message thread: what it answered
// (1: "Stop Script" or the button with result 1), and how a test answers it from inside.
struct AskedBoxes
{
    AskedBoxes() { box.addButton ("OK", 1, {}); }

    struct Case
    {
        const char* what;
        std::function<int()> ask;
        std::function<void()> answerOne;
    };
    std::vector<Case> cases()
    {
        return {
            { "the studio's busy question", [&] { return studio.askToStopBusyScript ("Busy", false) ? 1 : 0; },
              [&] { studio.withdrawBusyQuestions ([] {}); } },
            { "a plain session's busy question", [&] { return plain.askToStopBusyScript ("Busy", false) ? 1 : 0; }, [] { answerTheModalBox (1); } },
            { "a box run modally", [&] { return box.runModal(); }, [] { answerTheModalBox (1); } },
        };
    }

    ApplicationTheme theme;
    struct DefaultLook
    {
        explicit DefaultLook (juce::LookAndFeel& look) { juce::LookAndFeel::setDefaultLookAndFeel (&look); }
        ~DefaultLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
    } defaultLook { theme };
    StudioScriptDialogs studio;
    PlainScriptDialogs plain;
    CustomModalDialog box { "Title", "A box run modally.", CustomModalDialog::NoIcon };
};

// Whether the thread sleeps in a nested turn's wait: a poll of every watched descriptor (the
// message queue's and the display's at least; the display's library polls its own alone) without
// a time limit.
bool sleepsInTheNestedWait (pid_t thread)
{
    std::ifstream call ("/proc/self/task/" + std::to_string (thread) + "/syscall");
    std::string number, descriptors, count, timeLimit;
    call >> number >> descriptors >> count >> timeLimit;
    const auto value = [] (const std::string& text) { return text.rfind ("0x", 0) == 0 ? std::stoull (text, nullptr, 16) : 0ull; };
    // The time limit is an int: -1 fills its 32 bits only.
    return number == std::to_string (SYS_poll) && value (count) >= 2 && (int) value (timeLimit) == -1;
}
} // namespace

TEST (NestedLoops, TheTurnAroundOneGoesOnThroughWhatItFoundDueWhateverTheNestedTurnsWatched)
{
    ql::testing::tolerateXErrors();
    ApplicationTheme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    StudioScriptDialogs studio;
    PlainScriptDialogs plain;
    CustomModalDialog box ("Title", "A box run modally.", CustomModalDialog::NoIcon);
    box.addButton ("OK", 1, {});
    const NestedLoopCase cases[] = {
        { "the studio's busy question", [&] { studio.askToStopBusyScript ("Busy", false); }, [&] { studio.withdrawBusyQuestions ([] {}); } },
        { "a plain session's busy question", [&] { plain.askToStopBusyScript ("Busy", false); }, [] { answerTheModalBox (0); } },
        { "a box run modally", [&] { box.runModal(); }, [] { answerTheModalBox (1); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        bool answered = false, calledAfterTheAnswer = false;
        // Due with the message below, so the same turn of the framework's loop finds both.
        WatchedDescriptor after ([&] { calledAfterTheAnswer = calledAfterTheAnswer || answered; }, 900);
        juce::MessageManager::callAsync ([&] {
            // Inside the nested loop, more descriptors due at once than any turn had found yet,
            // then none of them: a record of the due callbacks shared with the outer turn would
            // have been made anew elsewhere and emptied.
            std::vector<std::unique_ptr<WatchedDescriptor>> many;
            juce::MessageManager::callAsync ([&] {
                for (int i = 0; i < 300; ++i)
                    many.push_back (std::make_unique<WatchedDescriptor>());
                juce::MessageManager::callAsync ([&] {
                    many.clear();
                    c.answer();
                });
            });
            c.ask();
            answered = true;
        });
        EXPECT_TRUE (juce::dispatchNextMessageOnSystemQueue (false));
        EXPECT_TRUE (answered);
        EXPECT_TRUE (calledAfterTheAnswer);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// In a process of its own, whose outermost loop is the framework's, as the studio's is; nothing
// but the quit is pending when the question has been answered (the studio posts what ends the
// session once the question has returned). A loop that slept on past the quit is ended by the
// watchdog with another status.
TEST (NestedLoopsDeathTest, AQuitAskedForInsideTheBusyQuestionsLoopOrRightAfterItEndsTheOutermostLoop)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const bool quitInside : { true, false })
    {
        SCOPED_TRACE (quitInside ? "asked for inside the nested loop" : "asked for right after it");
        EXPECT_EXIT (
            {
                bool answered = false;
                juce::MessageManager::callAsync ([&] {
                    juce::MessageManager::callAsync ([&] {
                        answered = true;
                        if (quitInside)
                            juce::JUCEApplicationBase::quit();
                    });
                    NestedMessageLoop::runUntil ([&] { return answered; });
                    if (! quitInside)
                        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
                });
                ql::testing::neededRescue ([] { juce::MessageManager::getInstance()->runDispatchLoop(); }, [] { std::_Exit (3); });
                std::_Exit (0);
            },
            ::testing::ExitedWithCode (0), "");
    }
}

// The studio's run timers signal the message thread; one that ends a nested turn's wait leaves the
// box up until it is answered, and it is answered as the user answered it.
TEST (NestedLoops, ASignalEndingTheWaitOfANestedTurnLeavesTheBoxUpUntilItIsAnswered)
{
    ql::testing::tolerateXErrors();
    RunPollSignal::install();
    const auto wasHeldBack = RunPollSignal::openOnThisThread();
    static std::atomic<int> signalsHandled { 0 };
    const auto previous = RunPollSignal::setAction ([] { ++signalsHandled; });
    const auto messageThread = pthread_self();
    const auto messageThreadId = (pid_t) ::syscall (SYS_gettid);

    AskedBoxes boxes;
    for (const auto& c : boxes.cases())
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (ql::testing::dispatchPostedMessages());
        signalsHandled = 0;
        std::atomic<int> answer { -1 };
        std::thread sender;
        juce::MessageManager::callAsync ([&] {
            // Inside the nested loop: three signals, each sent while the thread sleeps in the
            // nested turn's wait; then the answer.
            juce::MessageManager::callAsync ([&] {
                sender = std::thread ([&] {
                    // Until the box has been answered, by the user or not.
                    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ql::testing::heavyWorkTimeoutMs;
                    const auto waiting = [&] { return answer < 0 && juce::Time::getMillisecondCounter() < deadline; };
                    for (int sent = 0; sent < 3 && waiting(); ++sent)
                    {
                        while (! sleepsInTheNestedWait (messageThreadId) && waiting())
                            std::this_thread::yield();
                        RunPollSignal::send (messageThread);
                        while (signalsHandled <= sent && waiting())
                            std::this_thread::yield();
                    }
                    juce::MessageManager::callAsync ([&] { c.answerOne(); });
                });
            });
            answer = c.ask();
        });
        EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answer >= 0; }));
        sender.join();
        EXPECT_TRUE (ql::testing::dispatchPostedMessages()); // an answer posted to a box already gone
        EXPECT_EQ (signalsHandled, 3);
        EXPECT_EQ (answer, 1);
    }
    RunPollSignal::setAction (previous);
    if (wasHeldBack)
        RunPollSignal::closeOnThisThread();
}

// A nested turn runs the callbacks of the descriptors it found due, and no other: the child
// reaper's descriptor of a child handed over during one is called once the child has ended.
TEST (NestedLoops, AChildHandedToTheReaperDuringANestedTurnIsReapedOnceItEnds)
{
    ql::testing::tolerateXErrors();
    AskedBoxes boxes;
    int ending[2] = { -1, -1 };
    ASSERT_EQ (::pipe2 (ending, O_CLOEXEC), 0);
    pid_t child = -1;
    bool answered = false;
    std::unique_ptr<WatchedDescriptor> later;
    juce::MessageManager::callAsync ([&] {
        juce::MessageManager::callAsync ([&] {
            child = ::fork();
            if (child == 0)
            {
                // Runs until the test closes its end of the pipe.
                ::close (ending[1]);
                char c = 0;
                while (::read (ending[0], &c, 1) < 0 && errno == EINTR)
                    continue;
                ::_exit (0);
            }
            ChildReaper::reapWhenEnded (child);
            // A turn after this one while it runs, with another descriptor due and not the child's.
            later = std::make_unique<WatchedDescriptor> ([&] {
                ::close (ending[1]);
                answerTheModalBox (1);
            });
        });
        boxes.box.runModal();
        answered = true;
    });
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return answered; }));
    ASSERT_GT (child, 0);
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] {
        const auto children = ChildReaper::findChildren();
        return std::find (children.begin(), children.end(), child) == children.end();
    })) << "the child stays a zombie";
    ::close (ending[0]);
}

// A quit asked for while a box is up, with nobody answering it, ends the box's loop with 0, the
// answer of nobody, and then the outermost loop.
TEST (NestedLoopsDeathTest, AQuitWhileABoxIsUpEndsItUnansweredAndThenTheOutermostLoop)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const auto* what : { "the studio's busy question", "a plain session's busy question", "a box run modally" })
    {
        SCOPED_TRACE (what);
        EXPECT_EXIT (
            {
                ql::testing::tolerateXErrors();
                AskedBoxes boxes;
                const auto cases = boxes.cases();
                const auto& c = *std::find_if (cases.begin(), cases.end(), [&] (const auto& k) { return juce::String (k.what) == what; });
                int answer = -1;
                juce::MessageManager::callAsync ([&] {
                    juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
                    answer = c.ask();
                });
                ql::testing::neededRescue ([] { juce::MessageManager::getInstance()->runDispatchLoop(); }, [] { std::_Exit (3); });
                std::_Exit (10 + answer);
            },
            ::testing::ExitedWithCode (10), "");
    }
}
