// What the usage analytics read from the studio: the stored telemetry answer, the installed
// voices and the destination the build configures. Message thread only.
#pragma once

#include "services/analytics/SessionAnalytics.h"

namespace StudioAnalyticsEnvironment
{
SessionAnalytics::Consent storedConsent();
// The current version of the installed voice of that name ("2", "2.1", "3b0"); empty when none is.
juce::String latestInstalledVersion (const juce::String& voiceName);
SessionAnalytics::Environment make();
} // namespace StudioAnalyticsEnvironment
