/*
 * Runs a test's body on its own thread while posting set-up and tear-down to the message thread
 * and waiting for each. The message loop must keep turning meanwhile, or neither part is
 * delivered.
 */
#include "app/selftest/ThreadedUnitTest.h"

#include <juce_events/juce_events.h>

ThreadedUnitTest::ThreadedUnitTest (const juce::String& name, const juce::String& category)
    : juce::UnitTest (name, category), juce::Thread (name)
{
}

ThreadedUnitTest::~ThreadedUnitTest() { stopThread (stepTimeoutMs); }

void ThreadedUnitTest::busyWait (int milliseconds)
{
    for (const auto until = juce::Time::currentTimeMillis() + milliseconds; juce::Time::currentTimeMillis() < until;)
    {
    }
}

void ThreadedUnitTest::runTest()
{
    // Both events stay signalled until reset, so a second run would otherwise pass its waits at
    // once.
    setUpDone.reset();
    finished.reset();
    startThread();
}

void ThreadedUnitTest::run()
{
    juce::MessageManager::callAsync ([this] {
        setUpOnMessageThread();
        setUpDone.signal();
    });
    setUpDone.wait (stepTimeoutMs);

    runThreaded();

    juce::MessageManager::callAsync ([this] {
        tearDownOnMessageThread();
        finished.signal();
    });
    finished.wait (stepTimeoutMs);
}
