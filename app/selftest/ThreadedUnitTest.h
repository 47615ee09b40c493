// A framework unit test whose work is split across threads: set-up and tear-down on the message
// thread, the body on a thread of the test's own. Started by the framework's runner on the
// message thread; `runTest` returns at once and the test's thread walks the three parts.
#pragma once

#include <juce_core/juce_core.h>

class ThreadedUnitTest : public juce::UnitTest, public juce::Thread
{
public:
    ThreadedUnitTest (const juce::String& name, const juce::String& category);
    ~ThreadedUnitTest() override;

    virtual void setUpOnMessageThread() {}
    virtual void runThreaded() {}
    virtual void tearDownOnMessageThread() {}
    // How long the runner waits for the whole test before it moves on.
    virtual int getTimeoutSeconds() { return 30; }

    // Spins until the wall clock has moved on by that many milliseconds.
    static void busyWait (int milliseconds);

    // Signalled once the tear-down has run on the message thread.
    juce::WaitableEvent& getFinishedEvent() noexcept { return finished; }

    void runTest() override;

private:
    void run() override;

    static constexpr int stepTimeoutMs = 10000;
    juce::WaitableEvent setUpDone { true }, finished { true };
};
