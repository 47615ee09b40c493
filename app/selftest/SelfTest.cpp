/*
 * Swaps a recording logger in for the current one, starts the tests, and later judges the run by
 * what was recorded. Threaded tests are still queued when `runUnitTests` returns, so `isFinished`
 * must be true before `finishUnitTests` is called.
 */
#include "app/selftest/SelfTest.h"

SelfTest::~SelfTest()
{
    if (assertionLogger != nullptr && juce::Logger::getCurrentLogger() == assertionLogger.get())
        juce::Logger::setCurrentLogger (previousLogger);
}

void SelfTest::runUnitTests (const juce::String& category)
{
    // On a repeated run the current logger may be the old recorder, which is about to be deleted;
    // it must not be remembered as the previous one.
    if (assertionLogger == nullptr || juce::Logger::getCurrentLogger() != assertionLogger.get())
        previousLogger = juce::Logger::getCurrentLogger();
    juce::Logger::setCurrentLogger (nullptr); // before the old recorder goes
    if (runner == nullptr)
        runner = std::make_unique<ThreadedUnitTestRunner>();
    assertionLogger = std::make_unique<AssertionRecordingLogger> (runner.get(), previousLogger);
    juce::Logger::setCurrentLogger (assertionLogger.get());

    if (category == "All")
        runner->runAllTests (0);
    else
        runner->runTestsInCategory (category, 0);
}

bool SelfTest::finishUnitTests()
{
    juce::Logger::setCurrentLogger (previousLogger);
    // Only recorded assertion messages count here, not failed expectations of the tests.
    const auto failed = assertionLogger != nullptr && ! assertionLogger->getRecordedMessages().isEmpty();
    if (failed)
        juce::Logger::writeToLog ("THERE WERE ASSERTION FAILURES");
    return failed;
}
