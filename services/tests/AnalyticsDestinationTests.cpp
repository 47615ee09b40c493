/*
 * Runs the analytics destination against a local HTTP server that keeps the bodies it receives and
 * answers with the statuses a test has lined up. Events are queued by logEvent and posted from
 * another thread, so each sending test first waits for a counter or the period to change and only
 * then looks at the requests. Together the tests pin down batching, ids, the doubling wait after
 * failures, the dropping of a batch that keeps failing, and when a service counts as configured.
 */
#include "services/analytics/AmplitudeAnalyticsDestination.h"
#include "services/tests/LoopbackHttpServer.h"
#include "tools/testing/WaitBounds.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Polls every 5 ms and returns as soon as the condition holds, so the timeout costs time only when
// a test fails. The condition is tried at least once.
bool awaitCondition (const std::function<bool()>& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) ql::testing::eventTimeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (5);
    }
    return true;
}

juce::AnalyticsDestination::AnalyticsEvent makeEvent (int number)
{
    juce::StringPairArray parameters;
    // "n" goes in before "a", so a destination that sorted its properties would be found out.
    parameters.set ("n", juce::String (number));
    parameters.set ("a", "first before second");
    return { "event" + juce::String (number), 0, 0, parameters, "12345", {} };
}

juce::Array<juce::var> eventsOf (const juce::String& body)
{
    // Returns a copy, as the parsed document is gone after this line. The body must have an
    // "events" array: getArray gives null for anything else.
    return *juce::JSON::parse (body)["events"].getArray();
}

// A short period keeps the back-off quick; the doubling and its ceiling keep their shape.
constexpr int basePeriodMs = 10;
// Five doublings of the base period: 10, 20, 40, 80, 160, 320.
constexpr int ceilingPeriodMs = 320;

struct Destination
{
    // The server is declared first: its address is needed to build the destination, and it is
    // destroyed last, so the destination never outlives the server it posts to.
    Destination() : destination ({ server.getUrl(), "0123456789abcdef0123456789abcdef" }, "ja-jp", basePeriodMs, ceilingPeriodMs) {}

    LoopbackHttpServer server;
    AmplitudeAnalyticsDestination destination;

    // From the first number up to but not including the second.
    void log (int from, int to)
    {
        for (int i = from; i < to; ++i)
            destination.logEvent (makeEvent (i));
    }
};
} // namespace

TEST (AnalyticsDestination, PostsBatchesOfAtMostTenEventsAsOneJsonObjectEach)
{
    // When batches form is the framework's: its thread may take the first events before the rest
    // are queued. What the destination promises is that no batch holds more than ten and that
    // every event goes out once, in order.
    Destination d;
    // Two more than fit one batch, so at least two requests are needed.
    d.log (0, 12);
    ASSERT_TRUE (awaitCondition ([&] { return d.destination.getNumEventsSent() == 12; }));

    const auto bodies = d.server.getBodies();
    ASSERT_GE (bodies.size(), 2);
    juce::Array<juce::var> sent;
    for (const auto& body : bodies)
    {
        const auto events = eventsOf (body);
        EXPECT_GE (events.size(), 1);
        EXPECT_LE (events.size(), AmplitudeAnalyticsDestination::maximumBatchSize);
        // Joined in order of arrival, so the loop below finds any event that is lost, repeated or
        // out of place.
        sent.addArray (events);
    }
    ASSERT_EQ (sent.size(), 12);
    for (int i = 0; i < sent.size(); ++i)
    {
        EXPECT_EQ ((int) sent[i]["event_id"], i);
        EXPECT_EQ (sent[i]["event_type"].toString(), "event" + juce::String (i));
    }

    const auto body = juce::JSON::parse (bodies[0]);
    EXPECT_EQ (body["api_key"].toString(), "0123456789abcdef0123456789abcdef");
    const auto& event = sent[0];
    EXPECT_EQ (event["user_id"].toString(), "12345");
    EXPECT_EQ (event["os_name"].toString(), "Linux");
    EXPECT_EQ (event["language"].toString(), "ja-jp");
    EXPECT_EQ (event["app_version"].toString(), "1.9.0");
    ASSERT_NE (event["user_properties"].getDynamicObject(), nullptr);
    // Empty user properties are still sent, as an empty object.
    EXPECT_EQ (event["user_properties"].getDynamicObject()->getProperties().size(), 0);
    // Properties keep their order and are all text.
    const auto& properties = event["event_properties"].getDynamicObject()->getProperties();
    ASSERT_EQ (properties.size(), 2);
    EXPECT_EQ (properties.getName (0).toString(), "n");
    EXPECT_TRUE (properties.getValueAt (0).isString());
    // Compared in the raw text, where the order of the fields is visible.
    EXPECT_LT (bodies[0].indexOf ("\"user_id\""), bodies[0].indexOf ("\"event_type\""));
    EXPECT_LT (bodies[0].indexOf ("\"api_key\""), bodies[0].indexOf ("\"events\""));
}

TEST (AnalyticsDestination, AnErrorStatusIsRetriedWithBackOffAndTheSameEventIds)
{
    Destination d;
    d.server.answerWith ({ 503, 500 });
    d.log (0, 3);
    ASSERT_TRUE (awaitCondition ([&] { return d.destination.getNumEventsSent() == 3; }));

    // A refused batch is offered again (with what arrived meanwhile) under the same ids.
    const auto bodies = d.server.getBodies();
    // One request each for the 503 and the 500, and a third that is accepted.
    ASSERT_EQ (bodies.size(), 3);
    for (const auto& body : bodies)
    {
        const auto events = eventsOf (body);
        // Every body starts again at id 0, since nothing was accepted before the last one.
        for (int i = 0; i < events.size(); ++i)
            EXPECT_EQ ((int) events[i]["event_id"], i);
    }
    EXPECT_EQ (eventsOf (bodies[2]).size(), 3);
    // Two refusals: 10, 20, 40.
    EXPECT_EQ (d.destination.getBatchPeriodMs(), 4 * basePeriodMs); // kept after the success
    EXPECT_EQ (d.destination.getNumEventsDropped(), 0);
}

TEST (AnalyticsDestination, EachRetryWaitsTheDoubledPeriod)
{
    // The framework's thread waits the period its destination asks for before the next try: each
    // request finds the period the refusals before it have doubled.
    Destination d;
    std::vector<int> periodsAtArrival;
    // Notes the period while a request is being answered, before its own result can change it.
    d.server.callOnEachRequest ([&] { periodsAtArrival.push_back (d.destination.getBatchPeriodMs()); });
    d.server.answerWith ({ 500, 500, 500 });
    d.log (0, 1);
    ASSERT_TRUE (awaitCondition ([&] { return d.destination.getNumEventsSent() == 1; }));
    // Removed before the list is read, so no later request adds to it.
    d.server.callOnEachRequest ({});
    EXPECT_EQ (periodsAtArrival, (std::vector<int> { basePeriodMs, 2 * basePeriodMs, 4 * basePeriodMs, 8 * basePeriodMs }));
}

TEST (AnalyticsDestination, ABatchTheServiceKeepsRefusingIsDroppedAfterTheLimitAndLaterEventsGoOut)
{
    Destination d;
    // Six refusals use up the limit for the first event; the 400 is left for the second.
    d.server.answerWith ({ 500, 500, 500, 500, 500, 500, 400 });
    d.log (0, 1);
    ASSERT_TRUE (awaitCondition ([&] { return d.destination.getNumEventsDropped() == 1; }));
    EXPECT_EQ (d.server.getNumRequests(), AmplitudeAnalyticsDestination::failuresBeforeDropping);
    // The fifth refusal brings the period to 320 and the sixth may not raise it further.
    EXPECT_EQ (d.destination.getBatchPeriodMs(), ceilingPeriodMs);
    EXPECT_EQ (d.destination.getNumEventsSent(), 0);

    d.log (1, 2); // refused once more (400), then accepted
    ASSERT_TRUE (awaitCondition ([&] { return d.destination.getNumEventsSent() == 1; }));
    const auto last = eventsOf (d.server.getBodies().strings.getLast());
    EXPECT_EQ (last[0]["event_type"].toString(), "event1");
    // The dropped event leaves no gap: the next one goes out with id 0.
    EXPECT_EQ ((int) last[0]["event_id"], 0);
}

TEST (AnalyticsDestination, AnUnreachableServiceCountsAsAFailure)
{
    juce::String closedUrl;
    {
        LoopbackHttpServer gone;
        // The server is gone at the end of this block, which leaves an address where nothing
        // listens.
        closedUrl = gone.getUrl();
    }
    AmplitudeAnalyticsDestination destination ({ closedUrl, {} }, "en-us", basePeriodMs, ceilingPeriodMs);
    destination.logEvent (makeEvent (0));
    // No request arrives that could be counted, so the longer period is the sign of the failure.
    ASSERT_TRUE (awaitCondition ([&] { return destination.getBatchPeriodMs() > basePeriodMs; }));
    EXPECT_EQ (destination.getNumEventsSent(), 0);
}

TEST (AnalyticsDestination, TheServiceComesFromTheBuildAndIsUnsetByDefault)
{
    const auto service = AmplitudeAnalyticsDestination::Service::fromBuildConfiguration();
    EXPECT_FALSE (service.isConfigured());
    EXPECT_TRUE (service.credential.isEmpty());
    // A web address makes a service configured; one with the file scheme must not.
    EXPECT_TRUE ((AmplitudeAnalyticsDestination::Service { "https://example.invalid/2/httpapi", {} }.isConfigured()));
    EXPECT_FALSE ((AmplitudeAnalyticsDestination::Service { "file:///etc/passwd", {} }.isConfigured()));
}
