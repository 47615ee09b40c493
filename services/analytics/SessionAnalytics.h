// The studio's usage analytics: one logging operation per kind of user action. Each builds a
// named event with text properties, folds bursts of identical events into one that carries a
// "count", and hands it to the framework's analytics object, whose destination posts it.
//
// Nothing leaves before the user accepted telemetry: while the question is unanswered or was
// declined, events are dropped, not queued. The start-up event alone is held back until the
// answer comes, and sent first when it is "accepted". Without a configured destination nothing is
// sent at all. Message thread only.
#pragma once

#include "model/DBInfo.h"

#include <juce_analytics/juce_analytics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class Project;
class RetakeList;

class SessionAnalytics
{
public:
    enum class Consent
    {
        unanswered,
        accepted,
        declined
    };

    // What the analytics need from the rest of the studio; every member may be left empty.
    struct Environment
    {
        std::function<Consent()> consent;
        // Number of installed voice collections and of their versions, for "startup".
        std::function<std::pair<int, int>()> voiceCounts;
        // The newest installed version of the named voice as text; empty when none is installed.
        std::function<juce::String (const juce::String&)> latestInstalledVersion;
        // Makes the destination; null (the default without a configured service) sends nothing.
        std::function<std::unique_ptr<juce::AnalyticsDestination>()> makeDestination;
        std::function<juce::uint32()> millisecondCounter;
    };

    // What a main component tells of the display it opened on; the display's values are left at
    // their defaults when no display holds the component.
    struct DisplayInfo
    {
        int displayCount = 0;
        bool onDisplay = false;
        // The display's whole area in physical pixels, truncated.
        juce::Rectangle<int> physicalArea;
        int width = 0, height = 0;
        double dpi = 0.0, scale = 1.0;
    };
    static DisplayInfo describeDisplay (const juce::Component& mainComponent);

    explicit SessionAnalytics (Environment environment);
    ~SessionAnalytics();

    // The process's instance, created on first use with the environment set before.
    static SessionAnalytics& getInstance();
    static SessionAnalytics* getInstanceWithoutCreating() noexcept;
    static void deleteInstance();
    static void setEnvironment (Environment environment);

    static juce::uint32 computeUserIdHash (const juce::String& text);
    static juce::String makeUserId (const juce::StringArray& deviceIdentifiers);
    const juce::String& getUserId() const noexcept { return userId; }
    bool isTelemetryAllowed() const;

    // Direct: sent at once (when allowed), without flushing a pending event.
    void logDisplayInfo (const DisplayInfo& display);
    void logAudioInfo (const juce::AudioIODevice* device);
    // Called after the answer is stored: an accept releases the held start-up event first.
    void logSetTelemetryConsent (bool accepted);

    // Coalesced.
    void logEditParameters (int parameterKind, const juce::String& vocalModeName, int magnification, int editingMode);
    void logEditPitchDirect (bool freehand, bool linked);
    void logEditNotePosition (bool freehand, bool linked);
    void logGenerateTake (const DBInfo& voice, bool pitchMode, const juce::ApplicationCommandTarget::InvocationInfo& info);
    void logGenerateTake (const juce::String& voiceName, bool pitchMode, const juce::String& origin);
    void logSelectTake (bool pitchMode, const juce::ApplicationCommandTarget::InvocationInfo& info);
    void logSelectTake (bool pitchMode, const juce::String& origin);
    void logLikeTake (bool pitchMode, bool dislike, const RetakeList& takes);
    void logTakeExpressiveness (bool pitchMode, bool isGlobal, double value);
    void logSidePanelOperation (const juce::String& panel, const juce::String& section);
    void logEventByName (const juce::String& name);
    void logSaveProject (const Project& project, bool onExit);

    // Flush-first.
    void logSetDatabase (const juce::String& voiceName, int origin);
    void logSetDatabaseVersion (const DBInfo& database);
    void logCrashDetected (const juce::String& name, bool force);
    void logShutdown();

    static juce::String commandOrigin (const juce::ApplicationCommandTarget::InvocationInfo& info);
    static juce::StringPairArray projectStatistics (const Project& project);

private:
    void logStartup();
    void logEvent (const juce::String& name, const juce::StringPairArray& properties);
    void flushPendingEvent();
    void logDirect (const juce::String& name, const juce::StringPairArray& properties, bool force = false);
    void send (const juce::String& name, const juce::StringPairArray& properties);
    juce::uint32 now() const;

    Environment environment;
    juce::StringPairArray pendingProperties { true };
    juce::String pendingName;
    int pendingCount = 0;
    juce::uint32 pendingTime = 0;
    juce::String userId;
    // Built at start-up and sent once the user accepts.
    std::optional<juce::StringPairArray> heldStartup;
    bool hasDestination = false;
};
