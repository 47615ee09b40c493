/*
 * Checks which versions an analytics event reports when a voice is chosen. Three voice files go
 * into a test folder, DatabaseManager is pointed at it, and the environment gets accepted consent
 * and a Recorder as its destination. Each logSetDatabaseVersion call then ends up in sent, which
 * is read back at once. DatabaseManager and juce::Analytics are shared by the whole process, so
 * both are reset at the end.
 */
#include "appmodel/StudioAnalyticsEnvironment.h"
#include "render/runtimes/DatabaseManager.h"
#include "render/runtimes/tests/VoiceFolderTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Recorder : juce::AnalyticsDestination
{
    explicit Recorder (juce::StringPairArray& last) : properties (last) {}
    void logEvent (const AnalyticsEvent& event) override { properties = event.parameters; }
    juce::StringPairArray& properties;
};
} // namespace

// A voice choice reports the newest installed version of that voice, whichever version was chosen.
TEST (StudioAnalyticsEnvironment, AVoiceVersionChoiceCarriesTheLatestInstalledVersion)
{
    voice_folder_test::VoiceFolder voices;
    voices.addVersion ("aria", "aria-1.qlv", "Aria", "1");
    voices.addVersion ("aria", "aria-1.2.qlv", "Aria", "1.2");
    voices.addVersion ("bo", "bo-2b3.qlv", "Bo", "2b3");
    DatabaseManager::getInstance()->setDatabasesFolder (voices.getFolder());

    juce::StringPairArray sent;
    auto environment = StudioAnalyticsEnvironment::make();
    environment.consent = [] { return SessionAnalytics::Consent::accepted; };
    environment.makeDestination = [&sent] { return std::make_unique<Recorder> (sent); };
    SessionAnalytics analytics (environment);

    struct Case
    {
        const char* name;
        const char* version;
        const char* expectedLatest; // null: the key is left out
    };
    // Aria has 1 and 1.2 installed, so choosing 1 reports 1.2. Cyd and the empty name match no
    // installed voice.
    const Case cases[] = { { "Aria", "1", "1.2" }, { "Bo", "2b3", "2b3" }, { "Cyd", "1", nullptr }, { "", "1", nullptr } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DBInfo voice;
        voice.name = c.name;
        voice.version = c.version;
        analytics.logSetDatabaseVersion (voice);
        EXPECT_EQ (sent["version"], c.version);
        // Reading a missing key gives an empty string, so only containsKey can tell a key left out
        // from an empty value.
        EXPECT_EQ (sent.containsKey ("versionLatestInstalled"), c.expectedLatest != nullptr);
        EXPECT_EQ (sent["versionLatestInstalled"], c.expectedLatest != nullptr ? c.expectedLatest : "");
    }
    // The Recorder refers to the local sent, so it must not stay registered after this test
    // returns.
    juce::Analytics::getInstance()->getDestinations().clear();
    DatabaseManager::getInstance()->setDatabasesFolder ({});
}
