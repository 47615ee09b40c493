/*
 * Drives SessionAnalytics with a destination that copies each event it receives into a vector,
 * then compares the names and properties that arrived. The fixture owns that vector, the consent
 * and the clock, and the session reads the last two through callbacks, so a test steers a living
 * session by assigning to them. Destinations sit in the juce::Analytics singleton and outlast the
 * session, so they have to be cleared before another session or test starts.
 */
#include "model/ParameterType.h"
#include "model/Project.h"
#include "model/Track.h"
#include "services/analytics/SessionAnalytics.h"

#include <gtest/gtest.h>

namespace
{
struct Sent
{
    juce::String name;
    juce::StringPairArray properties;
};

struct RecordingDestination : juce::AnalyticsDestination
{
    // The singleton owns the destination, so the vector behind this reference has to outlive its
    // removal there.
    explicit RecordingDestination (std::vector<Sent>& log) : sent (log) {}
    void logEvent (const AnalyticsEvent& event) override { sent.push_back ({ event.name, event.parameters }); }
    std::vector<Sent>& sent;
};

struct Analytics : ::testing::Test
{
    std::vector<Sent> sent;
    SessionAnalytics::Consent consent = SessionAnalytics::Consent::accepted;
    // Milliseconds that pass only when a test adds to them, which makes the time window testable
    // to the millisecond without waiting.
    juce::uint32 clock = 1000;

    // The lambdas capture the fixture, so a session must not outlive it. With false,
    // makeDestination stays unset, as when no service is configured.
    std::unique_ptr<SessionAnalytics> make (bool withDestination = true)
    {
        SessionAnalytics::Environment environment;
        environment.consent = [this] { return consent; };
        environment.millisecondCounter = [this] { return clock; };
        if (withDestination)
            environment.makeDestination = [this] { return std::make_unique<RecordingDestination> (sent); };
        return std::make_unique<SessionAnalytics> (environment);
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& event : sent)
            result.add (event.name);
        return result;
    }

    // Deletes the recorders before the fixture's vector goes; otherwise the singleton would keep
    // one with a dangling reference.
    void TearDown() override { juce::Analytics::getInstance()->getDestinations().clear(); }
};
} // namespace

TEST_F (Analytics, NothingLeavesBeforeTheUserAccepts)
{
    struct Case
    {
        SessionAnalytics::Consent atStart;
        std::optional<bool> answer; // the consent popup's answer, stored before it is logged
        juce::StringArray expected;
    };
    using C = SessionAnalytics::Consent;
    // No test line logs "startup": it comes from the session itself, at construction when consent
    // is there, or else once it is given. In the third row it therefore precedes
    // "setTelemetryConsent", while the two earlier events stay lost. A refusal is not reported
    // either.
    const Case cases[] = {
        { C::accepted, {}, { "startup", "editPhonemes", "setDatabase", "editLyrics", "shutdown" } },
        { C::unanswered, {}, {} },
        { C::unanswered, true, { "startup", "setTelemetryConsent", "editLyrics", "shutdown" } },
        { C::unanswered, false, {} },
        { C::declined, {}, {} },
    };
    for (const auto& c : cases)
    {
        sent.clear();
        consent = c.atStart;
        auto analytics = make();
        analytics->logEventByName ("editPhonemes"); // before any answer: dropped, not queued
        analytics->logSetDatabase ("Ann", 0);
        // Tests whether there was an answer at all, so a stored false enters the branch too.
        if (c.answer)
        {
            consent = *c.answer ? C::accepted : C::declined;
            analytics->logSetTelemetryConsent (*c.answer);
        }
        analytics->logEventByName ("editLyrics");
        analytics->logShutdown();
        EXPECT_EQ (names(), c.expected) << (int) c.atStart << " " << (c.answer ? (int) *c.answer : -1);
        // Without this, the next row's events would also reach this row's recorder and appear
        // twice in the shared vector.
        juce::Analytics::getInstance()->getDestinations().clear();
    }
    consent = C::accepted;
}

TEST_F (Analytics, IdenticalEventsWithinTenSecondsOfTheLastOneAreSentOnceWithTheirCount)
{
    auto analytics = make();
    // Drops the startup event, so that index 0 below is the first edit.
    sent.clear();
    analytics->logEditPitchDirect (true, false);
    clock += 5000;
    analytics->logEditPitchDirect (true, false);
    clock += 9999;
    analytics->logEditPitchDirect (true, false); // the window runs from the latest occurrence
    analytics->logEditPitchDirect (false, false); // other properties: a new event
    analytics->logEditNotePosition (false, false); // same properties, other name
    // The clock goes from 15999 to 25999. A gap of exactly 10000 ms already starts a new event,
    // whereas the 9999 ms above still joined.
    clock += 10000;
    analytics->logEditNotePosition (false, false); // too late to join
    analytics->logSetDatabase ("Ann", 1);           // flushes first

    ASSERT_EQ (names(), juce::StringArray ({ "editPitchDirect", "editPitchDirect", "editNotePosition", "editNotePosition", "setDatabase" }));
    // The calls came at 1000, 6000 and 15999: the third is 14999 ms after the first but 9999 ms
    // after the second, so all three merge.
    EXPECT_EQ (sent[0].properties["count"], "3");
    EXPECT_EQ (sent[0].properties["editingMode"], "freehand");
    EXPECT_EQ (sent[1].properties["count"], "1");
    EXPECT_EQ (sent[1].properties["editingMode"], "multiEdit");
    EXPECT_EQ (sent[3].properties["count"], "1");
    EXPECT_EQ (sent[4].properties["origin"], "1");
    // This event is sent at once and carries no count, unlike the merged ones.
    EXPECT_EQ (sent[4].properties.getAllKeys(), juce::StringArray ({ "name", "origin" }));
}

TEST_F (Analytics, EventPropertiesFollowTheirTables)
{
    auto analytics = make();
    sent.clear();
    analytics->logEditParameters (ParameterType::vocalMode, "Soft", 2, 3);
    analytics->logEditParameters (99, {}, 1, 2);
    analytics->logSidePanelOperation ("voice", "_takes"); // neither logged nor flushing
    analytics->logSaveProject (Project(), false);
    analytics->logShutdown();
    SessionAnalytics::DisplayInfo display;
    display.displayCount = 2;
    analytics->logDisplayInfo (display); // on no display: the count only
    display.onDisplay = true;
    display.physicalArea = { 0, 0, 2879, 1800 };
    display.width = 1280;
    display.height = 720;
    display.dpi = 220.0;
    display.scale = 1.5;
    analytics->logDisplayInfo (display);

    ASSERT_EQ (names(), juce::StringArray ({ "editParameters", "editParameters", "saveProject", "shutdown", "displayInfo", "displayInfo" }));
    // Here the editing mode is left out, while the second call, with other arguments, reports
    // "lineEdit".
    EXPECT_EQ (sent[0].properties.getAllKeys(), juce::StringArray ({ "type", "magnification", "count" }));
    EXPECT_EQ (sent[0].properties["type"], "vocalMode_Soft");
    // Type 99 falls back to the name in the table's first row.
    EXPECT_EQ (sent[1].properties["type"], ParameterTypeInfo::getTable()[0].displayName);
    EXPECT_EQ (sent[1].properties["editingMode"], "lineEdit");
    const auto& stats = sent[2].properties;
    EXPECT_EQ (stats["totalNumNotes"], "0");
    for (const auto* flag : { "hasSingManualNotes", "hasSingAutoNotes", "hasRapNotes", "hasMoreManualNotes" })
        EXPECT_EQ (stats[flag], "false") << flag;
    EXPECT_EQ (stats["origin"], "save");
    EXPECT_EQ (sent[4].properties.getAllKeys(), juce::StringArray ({ "numDisplays" }));
    EXPECT_EQ (sent[5].properties.getAllKeys(), juce::StringArray ({ "numDisplays", "sizePhysicalPx", "mainComponentWidth", "mainComponentHeight", "dpi", "scale" }));
    EXPECT_EQ (sent[5].properties.getAllValues().joinIntoString (" "), "2 2879x1800 1280 720 220 1.5");
}

TEST_F (Analytics, WithoutAConfiguredServiceNothingIsHandedOn)
{
    auto analytics = make (false);
    // Registered behind the session's back: had the session passed anything to juce::Analytics,
    // this recorder would have caught it.
    juce::Analytics::getInstance()->addDestination (new RecordingDestination (sent));
    analytics->logCrashDetected ("detectedCrash", true);
    analytics->logShutdown();
    EXPECT_TRUE (sent.empty());
}

TEST (SessionAnalyticsUserId, IsTheFnvHashOfTheFirstDeviceIdentifier)
{
    // With no identifier no byte is hashed, which leaves the 32-bit FNV offset basis, 0x811c9dc5,
    // written in decimal.
    EXPECT_EQ (SessionAnalytics::makeUserId ({}), "2166136261");
    EXPECT_EQ (SessionAnalytics::computeUserIdHash ("a"), 0xe40c292cu);
    // The second identifier has no influence on the result.
    EXPECT_EQ (SessionAnalytics::makeUserId ({ "a", "b" }), juce::String (0xe40c292cu));
}
