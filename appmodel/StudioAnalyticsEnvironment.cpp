/*
 * Joins the analytics session to the settings, the voice database and the configured service. make
 * hands over functions rather than values, so consent and voice counts are read afresh at each
 * call and follow changes made while the studio runs.
 */
#include "appmodel/StudioAnalyticsEnvironment.h"

#include "appmodel/ApplicationSettings.h"
#include "render/runtimes/DatabaseManager.h"
#include "services/analytics/AmplitudeAnalyticsDestination.h"

namespace StudioAnalyticsEnvironment
{
SessionAnalytics::Consent storedConsent()
{
    switch (ApplicationSettings::getInstance().getTelemetryConsent())
    {
        case ApplicationSettings::accepted: return SessionAnalytics::Consent::accepted;
        case ApplicationSettings::declined: return SessionAnalytics::Consent::declined;
        // Any stored value other than the two answers counts as not answered, never as consent.
        default: return SessionAnalytics::Consent::unanswered;
    }
}

juce::String latestInstalledVersion (const juce::String& voiceName)
{
    const auto collection = DatabaseManager::getInstance()->getCollection (voiceName);
    // A collection without models counts as not installed, even though it exists.
    return collection != nullptr && ! collection->models.empty() ? collection->latestVersion.toString() : juce::String();
}

SessionAnalytics::Environment make()
{
    SessionAnalytics::Environment environment;
    environment.consent = storedConsent;
    // Two voices with one and three versions give the pair 2 and 4.
    environment.voiceCounts = [] {
        const auto collections = DatabaseManager::getInstance()->getCollections();
        int versions = 0;
        for (const auto& collection : collections)
            versions += collection->getVersionNumbers().size();
        return std::pair<int, int> { collections.size(), versions };
    };
    environment.latestInstalledVersion = latestInstalledVersion;
    environment.makeDestination = []() -> std::unique_ptr<juce::AnalyticsDestination> {
        const auto service = AmplitudeAnalyticsDestination::Service::fromBuildConfiguration();
        // Without a configured service there is no destination, so callers must accept null.
        if (! service.isConfigured())
            return nullptr;
        return std::make_unique<AmplitudeAnalyticsDestination> (service, ApplicationSettings::getInstance().getInterfaceLanguage());
    };
    return environment;
}
} // namespace StudioAnalyticsEnvironment
