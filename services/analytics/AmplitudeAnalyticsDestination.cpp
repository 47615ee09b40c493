/*
 * Turns each batch into a JSON body, posts it and decides from the status whether the batch is
 * finished with. The analytics thread, started once the members are set, calls logBatchedEvents.
 * Its result steers the base class: true takes the batch off the queue, false has it offered again
 * after the current period. The counters and the period are atomic because other threads can read
 * them through the getters.
 */
#include "services/analytics/AmplitudeAnalyticsDestination.h"

namespace
{
juce::var stringObject (const juce::StringPairArray& pairs)
{
    auto* object = new juce::DynamicObject();
    for (int i = 0; i < pairs.size(); ++i)
        object->setProperty (pairs.getAllKeys()[i], pairs.getAllValues()[i]);
    return object;
}
} // namespace

AmplitudeAnalyticsDestination::Service AmplitudeAnalyticsDestination::Service::fromBuildConfiguration()
{
    return { QL_ANALYTICS_ENDPOINT, QL_ANALYTICS_CREDENTIAL };
}

AmplitudeAnalyticsDestination::AmplitudeAnalyticsDestination (Service s, juce::String interfaceLanguage, int initialBatchPeriodMs,
                                                              int maximumBatchPeriodMs)
    : juce::ThreadedAnalyticsDestination ("Analytics thread"), service (std::move (s)), language (std::move (interfaceLanguage)),
      maximumPeriodMs (maximumBatchPeriodMs), batchPeriodMs (initialBatchPeriodMs)
{
    startAnalyticsThread (initialBatchPeriodMs);
}

AmplitudeAnalyticsDestination::~AmplitudeAnalyticsDestination()
{
    // A short period lets the thread post what is still queued (such as "shutdown").
    setBatchPeriod (10);
    juce::Thread::sleep (100);
    // Stopped here and not left to the base class, whose destructor runs when this class's
    // logBatchedEvents can no longer be called.
    stopAnalyticsThread (1000);
}

juce::String AmplitudeAnalyticsDestination::makeRequestBody (const juce::Array<AnalyticsEvent>& events) const
{
    const auto osName = juce::SystemStats::getOperatingSystemName();
    juce::Array<juce::var> list;
    for (int i = 0; i < events.size(); ++i)
    {
        const auto& event = events.getReference (i);
        auto* object = new juce::DynamicObject();
        object->setProperty ("user_id", event.userID);
        object->setProperty ("event_type", event.name);
        object->setProperty ("event_properties", stringObject (event.parameters));
        object->setProperty ("user_properties", stringObject (event.userProperties));
        // Numbered from the events already sent: after 20, a batch of three gets 20, 21 and 22,
        // and the same numbers when it is offered again.
        object->setProperty ("event_id", numEventsSent.load() + i);
        object->setProperty ("os_name", osName);
        object->setProperty ("language", language);
        object->setProperty ("platform", "Quillora Studio Pro");
        object->setProperty ("app_version", "1.9.0");
        list.add (object);
    }
    auto* body = new juce::DynamicObject();
    body->setProperty ("api_key", service.credential);
    body->setProperty ("events", list);
    return juce::JSON::toString (juce::var (body), false, 15);
}

bool AmplitudeAnalyticsDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& events)
{
    const auto url = juce::URL (service.endpoint).withPOSTData (makeRequestBody (events));
    juce::WebInputStream stream (url, true);
    // No connection gives 0, which is handled like a refusal.
    const auto status = stream.connect (nullptr) ? stream.getStatusCode() : 0;
    if (status >= 200 && status < 300)
    {
        numEventsSent += events.size();
        failuresOfThisBatch = 0;
        return true;
    }

    // Starting at the default 1000 ms, five failures in a row give 2000, 4000, 8000, 16000 and
    // 32000; the sixth leaves the period there and drops the batch. The test also keeps a starting
    // period above the maximum from being shortened by jmin.
    if (batchPeriodMs < maximumPeriodMs)
        batchPeriodMs = juce::jmin (batchPeriodMs * 2, maximumPeriodMs);
    setBatchPeriod (batchPeriodMs);
    if (++failuresOfThisBatch < failuresBeforeDropping)
        return false;
    // A batch the service keeps refusing would hold back every later event.
    failuresOfThisBatch = 0;
    numEventsDropped += events.size();
    return true;
}
