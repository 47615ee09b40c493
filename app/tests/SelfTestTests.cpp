// The self-test machinery: plain and threaded framework unit tests run through the studio's
// runner, each part of a threaded test on its own thread, and the framework's assertion
// messages recorded and reported once the run is done.

#include "app/selftest/SelfTest.h"
#include "app/selftest/ThreadedUnitTest.h"
#include "tools/testing/MessageLoop.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
struct CapturingLogger : juce::Logger
{
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (lock);
        lines.add (message);
    }
    bool saw (const juce::String& text)
    {
        const juce::ScopedLock sl (lock);
        return lines.contains (text);
    }
    juce::CriticalSection lock;
    juce::StringArray lines;
};

struct LoggerSwap
{
    explicit LoggerSwap (juce::Logger* logger) : before (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (logger); }
    ~LoggerSwap() { juce::Logger::setCurrentLogger (before); }
    juce::Logger* before;
};

struct PlainTest : juce::UnitTest
{
    PlainTest (const juce::String& category, juce::String message) : juce::UnitTest ("plain", category), toLog (std::move (message)) {}
    void runTest() override
    {
        beginTest ("logs");
        juce::Logger::writeToLog (toLog);
        expect (true);
    }
    juce::String toLog;
};

// Notes where each part ran; its body may be held until the test lets it go.
struct RecordingThreadedTest : ThreadedUnitTest
{
    RecordingThreadedTest (const juce::String& name, const juce::String& category, int timeout = 30)
        : ThreadedUnitTest (name, category), timeoutSeconds (timeout)
    {
    }
    void setUpOnMessageThread() override { setUpOnMessage = juce::MessageManager::existsAndIsCurrentThread(); }
    void runThreaded() override
    {
        bodyOnOwnThread = juce::Thread::getCurrentThread() == this;
        bodyStarted.signal();
        release.wait (ql::testing::eventTimeoutMs); // held longer than any wait of the test
    }
    void tearDownOnMessageThread() override
    {
        tearDownOnMessage = juce::MessageManager::existsAndIsCurrentThread();
        tornDown = true;
    }
    int getTimeoutSeconds() override { return timeoutSeconds; }

    const int timeoutSeconds;
    std::atomic<bool> setUpOnMessage { false }, bodyOnOwnThread { false }, tearDownOnMessage { false }, tornDown { false };
    juce::WaitableEvent bodyStarted { true }, release { true };
};
} // namespace

TEST (SelfTest, PlainAndThreadedTestsRunOnTheirThreadsAndAssertionsAreReported)
{
    CapturingLogger log;
    const LoggerSwap swap (&log);
    const juce::String category ("selftest-mixed");
    PlainTest plain (category, "JUCE Assertion failure in Thing.cpp:12");
    RecordingThreadedTest threaded ("threaded", category);
    threaded.release.signal();

    SelfTest selfTest;
    selfTest.runUnitTests (category);
    EXPECT_TRUE (log.saw ("JUCE Assertion failure in Thing.cpp:12")) << "messages still reach the previous logger";
    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return selfTest.isFinished() && threaded.tornDown; }));
    EXPECT_TRUE (threaded.setUpOnMessage);
    EXPECT_TRUE (threaded.bodyOnOwnThread);
    EXPECT_TRUE (threaded.tearDownOnMessage);

    EXPECT_TRUE (selfTest.finishUnitTests());
    EXPECT_TRUE (log.saw ("THERE WERE ASSERTION FAILURES"));
    EXPECT_EQ (juce::Logger::getCurrentLogger(), &log);
}

TEST (SelfTest, OnlyMessagesLongerThanThePrefixCountAsAssertionFailures)
{
    CapturingLogger log;
    const LoggerSwap swap (&log);
    PlainTest bare ("selftest-bare", "JUCE Assertion failure");
    SelfTest selfTest;
    selfTest.runUnitTests ("selftest-bare");
    EXPECT_TRUE (selfTest.isFinished()) << "plain tests are done before the call returns";
    EXPECT_TRUE (log.saw ("JUCE Assertion failure"));
    EXPECT_FALSE (selfTest.finishUnitTests());
    EXPECT_FALSE (log.saw ("THERE WERE ASSERTION FAILURES"));
}

TEST (SelfTest, AThreadedTestPastItsTimeOutNoLongerHoldsTheNextOne)
{
    const juce::String category ("selftest-timeout");
    RecordingThreadedTest stuck ("stuck", category, 1);
    RecordingThreadedTest next ("next", category);
    next.release.signal();
    SelfTest selfTest;
    selfTest.runUnitTests (category);

    ASSERT_TRUE (ql::testing::runMessageLoopUntil ([&] { return next.tornDown.load(); }));
    EXPECT_FALSE (stuck.tornDown) << "the first test is still in its body";
    stuck.release.signal();
    EXPECT_TRUE (ql::testing::runMessageLoopUntil ([&] { return selfTest.isFinished() && stuck.tornDown; }));
    selfTest.finishUnitTests();
}

// The program holds a self-test for its whole life; one never run must not keep a thread
// looking in while the studio idles.
TEST (SelfTest, StartsNoThreadUntilRun)
{
    const auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    const auto before = threads();
    SelfTest selfTest;
    // A thread an earlier test let go of may end meanwhile: none may start.
    EXPECT_LE (threads(), before);
    EXPECT_TRUE (selfTest.isFinished()) << "nothing to wait for";
}
