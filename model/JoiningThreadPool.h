// A framework thread pool whose threads are always joined, never killed. The framework's pool,
// when it goes, gives a job five seconds to stop and an idle thread half a second to end, then
// kills it; a busy machine makes that likely, and a killed thread leaves its locks and memory in
// disorder. This one waits for its jobs and ends its threads, however long that takes, before the
// framework's pool is destroyed. Its jobs must stop when asked (`shouldExit`), as every job here
// does. Made and destroyed on one thread.
#pragma once

#include <juce_core/juce_core.h>

class JoiningThreadPool : public juce::ThreadPool
{
public:
    explicit JoiningThreadPool (int numberOfThreads) : juce::ThreadPool (numberOfThreads) {}
    ~JoiningThreadPool();

    JUCE_DECLARE_NON_COPYABLE (JoiningThreadPool)
};
