// Posts the usage events to the analytics service: the framework's threaded destination hands
// over batches of at most 10 events on the "Analytics thread"; each becomes one JSON document
// sent by HTTP POST. A batch counts as sent only when the service answers with a 2xx status;
// otherwise it is offered again after a period that doubles up to 32 s, and a batch that keeps
// failing is dropped after `failuresBeforeDropping` attempts so that later events still go out.
//
// The service's address and credential come from the build configuration (QL_ANALYTICS_ENDPOINT
// and QL_ANALYTICS_CREDENTIAL); both are empty unless a release build sets them, and without an
// address no destination is made at all.
#pragma once

#include <juce_analytics/juce_analytics.h>

#include <atomic>

class AmplitudeAnalyticsDestination : public juce::ThreadedAnalyticsDestination
{
public:
    struct Service
    {
        juce::String endpoint;
        juce::String credential;

        bool isConfigured() const { return endpoint.startsWithIgnoreCase ("http://") || endpoint.startsWithIgnoreCase ("https://"); }
        static Service fromBuildConfiguration();
    };

    static constexpr int maximumBatchSize = 10;
    static constexpr int failuresBeforeDropping = 6;

    AmplitudeAnalyticsDestination (Service service, juce::String interfaceLanguage, int initialBatchPeriodMs = 1000,
                                   int maximumBatchPeriodMs = 32000);
    ~AmplitudeAnalyticsDestination() override;

    int getMaximumBatchSize() override { return maximumBatchSize; }
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;
    void stopLoggingEvents() override {}
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>&) override {}
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>&) override {}

    juce::String makeRequestBody (const juce::Array<AnalyticsEvent>& events) const;
    int getBatchPeriodMs() const noexcept { return batchPeriodMs; }
    int getNumEventsSent() const noexcept { return numEventsSent; }
    int getNumEventsDropped() const noexcept { return numEventsDropped; }

private:
    const Service service;
    const juce::String language;
    const int maximumPeriodMs;
    std::atomic<int> numEventsSent { 0 };
    std::atomic<int> numEventsDropped { 0 };
    std::atomic<int> batchPeriodMs;
    int failuresOfThisBatch = 0;
};
