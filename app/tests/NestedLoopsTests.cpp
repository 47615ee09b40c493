// The message loops the studio runs inside a turn of the framework's own, for an answer the code
// beneath waits for: the busy script's question (the studio's and a plain session's) and a box
// run modally. The turn around one goes on through what it found due, whatever the nested turns
// watched meanwhile; and a quit asked for inside one, or right after it, ends the outermost loop
// when nothing else comes to wake it.
#include "app/StudioScriptDialogs.h"
#include "appmodel/NestedMessageLoop.h"
#include "tools/testing/MessageLoop.h"
#include "tools/testing/Watchdog.h"
#include "tools/testing/XErrors.h"
#include "ui/toolkit/ApplicationTheme.h"
#include "ui/toolkit/CustomModalDialog.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/eventfd.h>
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
