/*
 * Splits the tests into plain ones, run before `runTests` returns, and threaded ones, queued as
 * pool jobs. Each job posts its test to the message thread and blocks the single pool thread until
 * the test's tear-down signals or the time runs out, which keeps threaded tests in sequence.
 */
#include "app/selftest/ThreadedUnitTestRunner.h"

#include "app/selftest/ThreadedUnitTest.h"

#include <juce_events/juce_events.h>

class ThreadedUnitTestRunner::UnitTestJob : public juce::ThreadPoolJob
{
public:
    UnitTestJob (ThreadedUnitTest& t, ThreadedUnitTestRunner& r, juce::int64 seed)
        : juce::ThreadPoolJob ("Runner"), test (t), runner (r), randomSeed (seed)
    {
    }

    JobStatus runJob() override
    {
        test.getFinishedEvent().reset();
        // Captures the runner and the test, not the job: after a time-out the pool may delete the
        // job while this call is still waiting in the message queue.
        juce::MessageManager::callAsync ([&runner = runner, &test = test, seed = randomSeed] {
            // Names the base class on purpose; this class's own `runTests` would queue the test as
            // a new job again and again.
            runner.juce::UnitTestRunner::runTests ({ &test }, seed);
        });
        test.getFinishedEvent().wait (test.getTimeoutSeconds() * 1000);
        return jobHasFinished;
    }

private:
    ThreadedUnitTest& test;
    ThreadedUnitTestRunner& runner;
    const juce::int64 randomSeed;
};

ThreadedUnitTestRunner::ThreadedUnitTestRunner() : juce::ThreadPool (1) {}

// The pool's own destructor would wait too, but only after this class's part is gone.
ThreadedUnitTestRunner::~ThreadedUnitTestRunner() { removeAllJobs (true, 60000); }

void ThreadedUnitTestRunner::runTests (const juce::Array<juce::UnitTest*>& tests, juce::int64 randomSeed)
{
    juce::Array<juce::UnitTest*> plain;
    juce::Array<ThreadedUnitTest*> threaded;
    for (auto* test : tests)
        if (auto* t = dynamic_cast<ThreadedUnitTest*> (test))
            threaded.add (t);
        else
            plain.add (test);

    juce::UnitTestRunner::runTests (plain, randomSeed);
    for (auto* test : threaded)
        addJob (new UnitTestJob (*test, *this, randomSeed), true);
}

void ThreadedUnitTestRunner::runAllTests (juce::int64 randomSeed) { runTests (juce::UnitTest::getAllTests(), randomSeed); }

void ThreadedUnitTestRunner::runTestsInCategory (const juce::String& category, juce::int64 randomSeed)
{
    runTests (juce::UnitTest::getTestsInCategory (category), randomSeed);
}

// Counts waiting and running jobs, so a test that timed out counts as finished too.
bool ThreadedUnitTestRunner::isFinished() { return getNumJobs() == 0; }
