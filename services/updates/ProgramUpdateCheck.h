// Asks the update service in the background whether a newer version of the program exists: the
// service lists download links for the program's product name when it does. The answer reaches
// the message thread only while the check lives; deleting it ends the request at once.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>

class ProgramUpdateCheck : private juce::Thread
{
public:
    // An empty request asks nothing and never answers.
    ProgramUpdateCheck (const juce::URL& request, std::function<void (bool newerVersionExists)> answer);
    ~ProgramUpdateCheck() override;

private:
    void run() override;

    const juce::URL request;
    std::function<void (bool)> answer;
    std::mutex streamLock;
    juce::WebInputStream* stream = nullptr; // the open request, cancelled on deletion
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
