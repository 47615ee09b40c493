/*
 * Turns user actions, project contents and machine details into named events with text properties
 * and passes them to juce::Analytics. Repeatable actions go through logEvent, which holds one
 * event back and counts its repeats; no timer sends that event, so it leaves when a different or
 * later one arrives or a caller flushes it. One-off reports go out at once through logDirect.
 * Consent is read before each sending unless the caller forces it, and the startup details wait in
 * heldStartup for the user's answer. logShutdown must come before the instance is deleted, since
 * the destructor flushes nothing.
 */
#include "services/analytics/SessionAnalytics.h"

#include "model/ParameterType.h"
#include "model/Project.h"
#include "model/ShutdownRelease.h"
#include "model/Track.h"

#include <set>

namespace
{
std::unique_ptr<SessionAnalytics> analyticsInstance;
// Copied into the instance when getInstance makes it, so setEnvironment has to come first to
// affect it.
SessionAnalytics::Environment configuredEnvironment;

// The longest gap that still joins two equal events: 9999 ms joins them, 10000 ms starts a new
// event.
constexpr juce::uint32 coalescingWindowMs = 9999;

juce::String truth (bool value)
{
    return value ? "true" : "false";
}

juce::String takeMode (bool pitchMode)
{
    return pitchMode ? "pitch" : "timbre";
}

juce::StringPairArray makeProperties (std::initializer_list<std::pair<const char*, juce::String>> entries)
{
    juce::StringPairArray properties (true);
    for (const auto& [key, value] : entries)
        properties.set (key, value);
    return properties;
}

juce::StringPairArray makeEditingModeProperties (bool freehand, bool linked)
{
    return makeProperties ({ { "editingMode", freehand ? "freehand" : "multiEdit" }, { "linked", truth (linked) } });
}

// Compares without regard to order. Keys are unique within an array, so with equal sizes one pass
// over a's keys is enough. containsKey is needed because b[key] gives empty text for a missing
// key, which would match an empty value.
bool sameProperties (const juce::StringPairArray& a, const juce::StringPairArray& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& key : a.getAllKeys())
        if (! b.containsKey (key) || b[key] != a[key])
            return false;
    return true;
}

struct NoteKinds
{
    int manual = 0, automatic = 0, rap = 0, pitchRetakes = 0, timbreRetakes = 0;

    // Adds to the running counts, so one object can gather several groups. Only singing and rap
    // notes enter the kind counts, but retakes are counted for notes of any type, by note and not
    // by take: one take adds nothing, three takes add 1.
    void classify (const NoteGroup& group)
    {
        for (int i = 0; i < group.getNumNotes(); ++i)
        {
            const auto& note = *group.getNote (i);
            if (note.musicalType == Note::singing)
                ++(note.isInstantMode() ? automatic : manual);
            else if (note.musicalType == Note::rap)
                ++rap;
            pitchRetakes += note.pitchTakes.getNumTakes() > 1 ? 1 : 0;
            timbreRetakes += note.timbreTakes.getNumTakes() > 1 ? 1 : 0;
        }
    }
};
} // namespace

SessionAnalytics::SessionAnalytics (Environment env) : environment (std::move (env))
{
    // The first device identifier keeps the user id of earlier versions.
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    userId = makeUserId (juce::SystemStats::getDeviceIdentifiers());
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
    logStartup();
}

SessionAnalytics::~SessionAnalytics() = default;

SessionAnalytics& SessionAnalytics::getInstance()
{
    if (analyticsInstance == nullptr)
    {
        analyticsInstance = std::make_unique<SessionAnalytics> (configuredEnvironment);
        ShutdownRelease::atFrameworkShutdown ([] { SessionAnalytics::deleteInstance(); });
    }
    return *analyticsInstance;
}

// Null before the first getInstance and after deleteInstance. It lets a caller look without
// setting off the startup event that creating the instance brings.
SessionAnalytics* SessionAnalytics::getInstanceWithoutCreating() noexcept
{
    return analyticsInstance.get();
}

void SessionAnalytics::deleteInstance()
{
    analyticsInstance.reset();
}

void SessionAnalytics::setEnvironment (Environment env)
{
    configuredEnvironment = std::move (env);
}

// This is 32-bit FNV-1a, with the multiplication wrapping as unsigned. It takes whole characters
// rather than bytes, so text outside ASCII gives other results than a bytewise version. Changing
// the steps or numbers would give users new ids.
juce::uint32 SessionAnalytics::computeUserIdHash (const juce::String& text)
{
    juce::uint32 hash = 2166136261u;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        hash ^= (juce::uint32) p.getAndAdvance();
        hash *= 16777619u;
    }
    return hash;
}

juce::String SessionAnalytics::makeUserId (const juce::StringArray& deviceIdentifiers)
{
    auto text = deviceIdentifiers.isEmpty() ? juce::String() : deviceIdentifiers[0];
    auto hash = computeUserIdHash (text);
    // Puts spaces in front until the hash is not 0, so the id is never "0".
    while (hash == 0)
        hash = computeUserIdHash (text = " " + text);
    return juce::String (hash);
}

// Without a consent function the answer is no. The function is asked on each call, so a changed
// answer takes effect at once.
bool SessionAnalytics::isTelemetryAllowed() const
{
    return environment.consent && environment.consent() == Consent::accepted;
}

juce::uint32 SessionAnalytics::now() const
{
    return environment.millisecondCounter ? environment.millisecondCounter() : juce::Time::getMillisecondCounter();
}

// Without a destination the event is dropped here. Consent is not looked at, so callers must
// settle it first.
void SessionAnalytics::send (const juce::String& name, const juce::StringPairArray& properties)
{
    if (hasDestination)
        juce::Analytics::getInstance()->logEvent (name, properties, 0);
}

void SessionAnalytics::logStartup()
{
    // The destination is added whatever the consent, since the user may still agree later in the
    // session.
    if (auto destination = environment.makeDestination ? environment.makeDestination() : nullptr)
    {
        auto* analytics = juce::Analytics::getInstance();
        analytics->setUserId (userId);
        // juce::Analytics owns the destination from here, hence the release.
        analytics->addDestination (destination.release());
        hasDestination = true;
    }

    // The properties are gathered before consent is looked at: accepted sends them now, unanswered
    // or no consent function keeps them for logSetTelemetryConsent, and declined discards them.
    const auto [numDB, numDBVersion] = environment.voiceCounts ? environment.voiceCounts() : std::pair<int, int> {};
    auto properties = makeProperties ({ { "pluginType", "desktop" },
                                        { "cpuHasSSE4_1", truth (juce::SystemStats::hasSSE41()) },
                                        { "cpuHasSSE4_2", truth (juce::SystemStats::hasSSE42()) },
                                        { "cpuHasAVX", truth (juce::SystemStats::hasAVX()) },
                                        { "cpuHasAVX2", truth (juce::SystemStats::hasAVX2()) },
                                        { "cpuHasAVX512F", truth (juce::SystemStats::hasAVX512F()) },
                                        { "cpuHasFMA3", truth (juce::SystemStats::hasFMA3()) },
                                        { "cpuArch", juce::SystemStats::isOperatingSystem64Bit() ? "x86_64" : "x86" },
                                        { "cpuModel", juce::SystemStats::getCpuModel() },
                                        { "cpuCoreCount", juce::String (juce::SystemStats::getNumPhysicalCpus()) },
                                        { "ramSizeMB", juce::String (juce::SystemStats::getMemorySizeInMegabytes()) },
                                        { "numDB", juce::String (numDB) },
                                        { "numDBVersion", juce::String (numDBVersion) } });
    // Nothing about this machine leaves before the user agrees.
    if (isTelemetryAllowed())
        send ("startup", properties);
    else if (! environment.consent || environment.consent() == Consent::unanswered)
        heldStartup = std::move (properties);
}

// Holds the newest event back and merges equal ones into it. Each repeat moves pendingTime, so the
// window slides: equal events at 0, 8000 and 16000 ms become one with count 3, though the first
// and last are 16 s apart. Another name, other properties or a longer gap sends the held event and
// puts the new one in its place.
void SessionAnalytics::logEvent (const juce::String& name, const juce::StringPairArray& properties)
{
    const auto time = now();
    // The unsigned subtraction carries over the wrap of the millisecond counter: from 4294967000
    // to 704 gives 1000.
    if (pendingCount > 0 && name == pendingName && sameProperties (properties, pendingProperties)
        && (juce::int32) (time - pendingTime) <= (juce::int32) coalescingWindowMs)
    {
        ++pendingCount;
        pendingTime = time;
        return;
    }
    if (pendingCount > 0)
        flushPendingEvent();
    pendingName = name;
    pendingProperties = properties;
    pendingCount = 1;
    pendingTime = time;
}

// Callers check pendingCount first; at 0 this would send an event with count 0. Consent is read
// now and not when the event was logged, so an event still held when the user declines is dropped.
void SessionAnalytics::flushPendingEvent()
{
    // This alters the held properties, so pendingCount has to drop to 0 below: otherwise logEvent
    // would compare new events with a set that has an extra "count".
    pendingProperties.set ("count", juce::String (pendingCount));
    if (isTelemetryAllowed())
        send (pendingName, pendingProperties);
    pendingCount = 0;
}

// Leaves a held event where it is, so a caller that needs the order kept must flush first. `force`
// skips the consent check, but a destination is still needed.
void SessionAnalytics::logDirect (const juce::String& name, const juce::StringPairArray& properties, bool force)
{
    if (force || isTelemetryAllowed())
        send (name, properties);
}

//==============================================================================
SessionAnalytics::DisplayInfo SessionAnalytics::describeDisplay (const juce::Component& mainComponent)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    DisplayInfo info;
    info.displayCount = displays.displays.size();
    info.width = mainComponent.getWidth();
    info.height = mainComponent.getHeight();
    // Only a display found here sets onDisplay, which decides whether logDisplayInfo adds sizes,
    // dpi and scale to the display count.
    if (const auto* display = displays.getDisplayForRect (mainComponent.getScreenBounds()))
    {
        // totalArea is in logical units: a 1920 x 1080 area at scale 1.5 becomes 2880 x 1620
        // physical pixels. The casts cut off fractions.
        const auto area = display->totalArea;
        info.onDisplay = true;
        info.physicalArea = { (int) (area.getX() * display->scale), (int) (area.getY() * display->scale),
                              (int) (area.getWidth() * display->scale), (int) (area.getHeight() * display->scale) };
        info.dpi = display->dpi;
        info.scale = display->scale;
    }
    return info;
}

void SessionAnalytics::logDisplayInfo (const DisplayInfo& display)
{
    auto properties = makeProperties ({ { "numDisplays", juce::String (display.displayCount) } });
    if (display.onDisplay)
    {
        properties.set ("sizePhysicalPx", juce::String (display.physicalArea.getWidth()) + "x" + juce::String (display.physicalArea.getHeight()));
        properties.set ("mainComponentWidth", juce::String (display.width));
        properties.set ("mainComponentHeight", juce::String (display.height));
        properties.set ("dpi", juce::String (display.dpi));
        properties.set ("scale", juce::String (display.scale));
    }
    logDirect ("displayInfo", properties);
}

void SessionAnalytics::logAudioInfo (const juce::AudioIODevice* device)
{
    if (device != nullptr)
        logDirect ("audioInfo", makeProperties ({ { "deviceName", device->getName() }, { "deviceType", device->getTypeName() } }));
}

void SessionAnalytics::logSetTelemetryConsent (bool accepted)
{
    // The new answer must be readable through environment.consent before this call. Otherwise the
    // held startup event is not sent, and the reset below discards it for good. The reset also
    // keeps a second acceptance from sending it again.
    if (accepted && isTelemetryAllowed() && heldStartup)
        send ("startup", *heldStartup);
    heldStartup.reset();
    logDirect ("setTelemetryConsent", makeProperties ({ { "status", accepted ? "accepted" : "declined" } }));
}

void SessionAnalytics::logEditParameters (int parameterKind, const juce::String& vocalModeName, int magnification, int editingMode)
{
    const auto& table = ParameterTypeInfo::getTable();
    // A kind outside the table, such as -1, is reported as entry 0, which keeps the index valid as
    // long as the table is not empty.
    const auto kind = parameterKind >= 0 && parameterKind < (int) table.size() ? parameterKind : 0;
    const auto type = kind == ParameterType::vocalMode ? "vocalMode_" + vocalModeName : table[(size_t) kind].displayName;
    auto properties = makeProperties ({ { "type", type }, { "magnification", juce::String (magnification) } });
    static const char* const editingModes[] = { "multiEdit", "freehand", "lineEdit" };
    if (editingMode >= 0 && editingMode < 3)
        properties.set ("editingMode", editingModes[editingMode]);
    logEvent ("editParameters", properties);
}

void SessionAnalytics::logEditPitchDirect (bool freehand, bool linked)
{
    logEvent ("editPitchDirect", makeEditingModeProperties (freehand, linked));
}

void SessionAnalytics::logEditNotePosition (bool freehand, bool linked)
{
    logEvent ("editNotePosition", makeEditingModeProperties (freehand, linked));
}

// Invocations from a menu or a button fall through to "command".
juce::String SessionAnalytics::commandOrigin (const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    if (info.invocationMethod == juce::ApplicationCommandTarget::InvocationInfo::direct)
        return "panel";
    if (info.invocationMethod == juce::ApplicationCommandTarget::InvocationInfo::fromKeyPress)
        return "key";
    return "command";
}

void SessionAnalytics::logGenerateTake (const DBInfo& voice, bool pitchMode, const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    logGenerateTake (voice.name, pitchMode, commandOrigin (info));
}

void SessionAnalytics::logGenerateTake (const juce::String& voiceName, bool pitchMode, const juce::String& origin)
{
    logEvent ("generateTake", makeProperties ({ { "origin", origin }, { "mode", takeMode (pitchMode) }, { "voice", voiceName } }));
}

void SessionAnalytics::logSelectTake (bool pitchMode, const juce::ApplicationCommandTarget::InvocationInfo& info)
{
    logSelectTake (pitchMode, commandOrigin (info));
}

void SessionAnalytics::logSelectTake (bool pitchMode, const juce::String& origin)
{
    logEvent ("selectTake", makeProperties ({ { "origin", origin }, { "mode", takeMode (pitchMode) } }));
}

// The counts describe the takes at the moment of the call. They are part of the properties, so
// repeats merge only while the counts are the same too.
void SessionAnalytics::logLikeTake (bool pitchMode, bool dislike, const RetakeList& takes)
{
    int liked = 0;
    for (int i = 0; i < takes.getNumTakes(); ++i)
        liked += takes.getTake (i).liked ? 1 : 0;
    logEvent ("likeTake", makeProperties ({ { "dislike", dislike ? "dislike" : "like" },
                                            { "mode", takeMode (pitchMode) },
                                            { "numTakesOverLast10Secs", juce::String ((int) takes.getTakesUsedWithin (10).size()) },
                                            { "numTakesOverLast1Min", juce::String ((int) takes.getTakesUsedWithin (60).size()) },
                                            { "numTakesOverLast3Mins", juce::String ((int) takes.getTakesUsedWithin (180).size()) },
                                            { "numTakesTotal", juce::String (takes.getNumTakes()) },
                                            { "numTakesLiked", juce::String (liked) } }));
}

void SessionAnalytics::logTakeExpressiveness (bool pitchMode, bool isGlobal, double value)
{
    logEvent ("logTakeExpressiveness", makeProperties ({ { "isGlobal", truth (isGlobal) }, { "mode", takeMode (pitchMode) }, { "value", juce::String (value) } }));
}

void SessionAnalytics::logSidePanelOperation (const juce::String& panel, const juce::String& section)
{
    if (section != "_takes")
        logEvent ("sidePanelOperation", makeProperties ({ { "panel", panel }, { "section", section } }));
}

void SessionAnalytics::logEventByName (const juce::String& name)
{
    logEvent (name, juce::StringPairArray (true));
}

// Reads the project in two passes. The tracks give main-group notes, placements and voices; the
// project's note groups then add their notes once each, however often they are placed. A group of
// 5 notes placed three times adds 5 to totalNumNotes, 3 to totalNumGroups and 1 to
// numLinkedGroups.
juce::StringPairArray SessionAnalytics::projectStatistics (const Project& project)
{
    int totalNotes = 0, totalGroups = 0, linkedGroups = 0;
    NoteKinds kinds;
    juce::StringArray voices;
    std::map<const NoteGroup*, int> placements;

    for (int t = 0; t < project.getNumTracks(); ++t)
    {
        const auto& track = *project.getTrack (t);
        totalNotes += track.mainGroup.getNumNotes();
        totalGroups += track.getNumGroupReferences();
        kinds.classify (track.mainGroup);
        voices.addIfNotAlreadyThere (track.mainRef.database.name);
        for (int r = 0; r < track.getNumGroupReferences(); ++r)
        {
            // Index 0 leads to the track's main group, which is handled above, so the placed
            // groups start at 1.
            const auto* reference = track.getGroupReference (r + 1);
            voices.addIfNotAlreadyThere (reference->database.name);
            ++placements[reference->getTarget()];
        }
    }
    for (int g = 0; g < project.getNumNoteGroups(); ++g)
    {
        const auto* group = project.getNoteGroup (g);
        totalNotes += group->getNumNotes();
        // Looking up a group that no track places gives 0, so it does not count as linked.
        if (placements[group] > 1)
        {
            ++linkedGroups;
            kinds.classify (*group);
        }
    }

    return makeProperties ({ { "totalNumNotes", juce::String (totalNotes) },
                             { "totalNumTracks", juce::String (project.getNumTracks()) },
                             { "totalNumGroups", juce::String (totalGroups) },
                             { "totalNumNotesWithPitchRetakes", juce::String (kinds.pitchRetakes) },
                             { "totalNumNotesWithTimbreRetakes", juce::String (kinds.timbreRetakes) },
                             { "numUniqueVoices", juce::String (voices.size()) },
                             { "numLinkedGroups", juce::String (linkedGroups) },
                             { "hasSingManualNotes", truth (kinds.manual > 0) },
                             { "hasSingAutoNotes", truth (kinds.automatic > 0) },
                             { "hasRapNotes", truth (kinds.rap > 0) },
                             { "hasMoreManualNotes", truth (kinds.automatic < kinds.manual) } });
}

// Goes through logEvent, so saves in quick succession with the same origin and unchanged
// statistics become one event with a count.
void SessionAnalytics::logSaveProject (const Project& project, bool onExit)
{
    auto properties = projectStatistics (project);
    properties.set ("origin", onExit ? "exit" : "save");
    logEvent ("saveProject", properties);
}

//==============================================================================
void SessionAnalytics::logSetDatabase (const juce::String& voiceName, int origin)
{
    // The held event is older than this report, so it is sent first to keep the order of the
    // user's actions.
    if (pendingCount > 0)
        flushPendingEvent();
    logDirect ("setDatabase", makeProperties ({ { "name", voiceName }, { "origin", juce::String (origin) } }));
}

// versionLatestInstalled is left out for an unnamed database, a missing lookup function or an
// empty answer.
void SessionAnalytics::logSetDatabaseVersion (const DBInfo& database)
{
    if (pendingCount > 0)
        flushPendingEvent();
    auto properties = makeProperties ({ { "name", database.name }, { "version", database.version } });
    if (database.name.isNotEmpty() && environment.latestInstalledVersion)
        if (const auto latest = environment.latestInstalledVersion (database.name); latest.isNotEmpty())
            properties.set ("versionLatestInstalled", latest);
    logDirect ("setDatabaseVersion", properties);
}

// `force` covers just this event: the held one flushed before it still needs consent.
void SessionAnalytics::logCrashDetected (const juce::String& name, bool force)
{
    if (pendingCount > 0)
        flushPendingEvent();
    logDirect (name, juce::StringPairArray (true), force);
}

void SessionAnalytics::logShutdown()
{
    // Flushing before the report keeps "shutdown" the last event of the session, provided nothing
    // is logged after it.
    if (pendingCount > 0)
        flushPendingEvent();
    logDirect ("shutdown", juce::StringPairArray (true));
}
