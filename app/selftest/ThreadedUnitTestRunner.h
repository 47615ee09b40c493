// Runs framework unit tests: plain ones at once on the calling thread, threaded ones one after
// another from a pool thread, each posted to the message thread and waited for up to its
// time-out. Call from the message thread; `isFinished` from any thread.
#pragma once

#include <juce_core/juce_core.h>

class ThreadedUnitTestRunner : public juce::UnitTestRunner, public juce::ThreadPool
{
public:
    ThreadedUnitTestRunner();
    ~ThreadedUnitTestRunner() override;

    void runTests (const juce::Array<juce::UnitTest*>& tests, juce::int64 randomSeed);
    void runAllTests (juce::int64 randomSeed);
    void runTestsInCategory (const juce::String& category, juce::int64 randomSeed);
    bool isFinished();

private:
    class UnitTestJob;
};
