// A self-test run of the unit tests registered in the program: it records the framework's
// assertion messages while the tests run and reports them once the runner is done. Nothing in
// normal use starts one; the machinery is for test builds. Message thread.
#pragma once

#include "app/selftest/AssertionRecordingLogger.h"
#include "app/selftest/ThreadedUnitTestRunner.h"

#include <memory>

class SelfTest
{
public:
    SelfTest() = default;
    ~SelfTest();

    // "All" runs every registered test, anything else the tests of that category.
    void runUnitTests (const juce::String& category);
    bool isFinished() { return runner == nullptr || runner->isFinished(); }
    // Puts the previous logger back and says whether assertions failed ("THERE WERE ASSERTION
    // FAILURES" in the log when they did).
    bool finishUnitTests();

private:
    // Made on the first run: its pool thread would look in twice a second for the program's
    // whole life, though nothing in normal use runs a self-test.
    std::unique_ptr<ThreadedUnitTestRunner> runner;
    std::unique_ptr<AssertionRecordingLogger> assertionLogger;
    juce::Logger* previousLogger = nullptr;
};
