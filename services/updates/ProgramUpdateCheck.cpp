/*
 * Runs one request on its own thread and turns the reply into a yes or no: a 2xx status with a
 * non-empty downloadLinks array means yes. The destructor and run() share the stream pointer under
 * streamLock, and the posted answer checks a shared flag before it touches the object.
 */
#include "services/updates/ProgramUpdateCheck.h"

#include "formats/JsonReader.h"
#include "services/updates/UpdateManager.h"

ProgramUpdateCheck::ProgramUpdateCheck (const juce::URL& r, std::function<void (bool)> a)
    : juce::Thread ("Program Update Check"), request (r), answer (std::move (a))
{
    if (! request.isEmpty())
        startThread();
}

ProgramUpdateCheck::~ProgramUpdateCheck()
{
    *alive = false;
    // The exit flag goes up before the lock is taken. If run() has not yet published its stream,
    // it meets the flag before connecting; otherwise the stream is there to cancel.
    signalThreadShouldExit();
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        if (stream != nullptr)
            stream->cancel();
    }
    stopThread (-1); // the cancelled request returns at once
}

void ProgramUpdateCheck::run()
{
    juce::WebInputStream web (request, false);
    web.withConnectionTimeout (UpdateManager::connectionTimeoutMs);
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        stream = &web;
    }
    auto newer = false;
    if (! threadShouldExit() && web.connect (nullptr) && web.getStatusCode() >= 200 && web.getStatusCode() <= 299)
    {
        // Nobody waits for this answer: a reply that cannot be read goes to the log only.
        const auto reply = JsonReader::read (web, JsonReader::shortTextLimits);
        if (reply.failed())
            juce::Logger::writeToLog (reply.describeFailure (UpdateManager::replySource));
        const auto* links = reply.value.getProperty ("downloadLinks", {}).getArray();
        newer = links != nullptr && ! links->isEmpty();
    }
    {
        const std::lock_guard<std::mutex> lock (streamLock);
        // Cleared while web still exists, so the destructor cannot cancel a stream that has left
        // scope.
        stream = nullptr;
    }
    if (threadShouldExit())
        return;
    // The lambda holds its own share of the flag, which therefore outlives the object; this is
    // used only after the flag is read.
    juce::MessageManager::callAsync ([alive = alive, this, newer]
                                     {
                                         if (*alive)
                                             answer (newer);
                                     });
}
