// The render state of one open project: one track render state per track, each holding a group
// manager per group reference, and a snapshot of the time axis that render threads read while
// the document changes. Turns the project's model events into invalidations, so that an edit
// restarts only what it touched, and passes on the visible range, playback state, throttle
// factor and lyrics results. Message thread, except the snapshot (any thread) and the readers
// of the track list (under `lock`).
#pragma once

#include "lyrics/LyricsProcessor.h"
#include "model/ObjectPath.h"
#include "model/SharedSpinLock.h"
#include "model/TimeAxis.h"
#include "render/output/OutputBuffer.h"
#include "render/scheduling/GroupManager.h"
#include "render/scheduling/MessageThreadInbox.h"

#include <optional>
#include <unordered_set>

class Project;
class Track;

namespace LRS
{
class ProjectAudioSource;
class ProjectBouncer;

class ProjectManager : private juce::Timer
{
public:
    class TrackRenderState
    {
    public:
        TrackRenderState (ProjectManager& owner, Scheduler* scheduler, Track& track);
        ~TrackRenderState();

        int getNumGroupManagers() const;
        GroupManager* getGroupManager (int index) const;
        Track& getTrack() const noexcept { return track; }
        juce::CriticalSection& getLock() noexcept { return lock; }

        void setLyricsResults (LyricsProcessor::TrackResult* results);
        void handleAddRemoveGroupReference (int index, bool removal);
        void handleGroupReferenceIndexChange (int from, int to);
        void handleEvent (ObjectPath path, const juce::Message& event);

    private:
        void forOtherManagers (const std::function<void (GroupManager&)>& function);

        juce::CriticalSection lock;
        juce::OwnedArray<GroupManager> managers; // 0: the main reference, k: the k-th further one
        ProjectManager& owner;
        Scheduler* scheduler;
        Track& track;
        LyricsProcessor::TrackResult* lyricsResults = nullptr;
    };

    // Reads the project's rendered blocks as they come, and waits for those not rendered yet.
    class BlockReader
    {
    public:
        virtual ~BlockReader() = default;
        // A block may have become readable: a chunk was rendered, the chunks were cut short, or a
        // track or group went. Any thread, possibly under render locks: an override takes no lock
        // but short ones of its own.
        virtual void blocksMayBeReadable() = 0;
    };

    ProjectManager (Scheduler* scheduler, Project& project, OutputBuffer::Format format);
    ~ProjectManager() override;

    // Message thread: a group manager of this project comes or goes (its constructor and
    // destructor tell), so that a report naming one is delivered without a walk over them all.
    void groupManagerCame (GroupManager& group) { liveGroupManagers.insert (&group); }
    void groupManagerWent (GroupManager& group) { liveGroupManagers.erase (&group); }

    // Any thread. A reader's removal waits for a call to it in progress.
    void addBlockReader (BlockReader* reader) { blockReaders.add (reader); }
    void removeBlockReader (BlockReader* reader) { blockReaders.remove (reader); }
    void wakeBlockReaders() { blockReaders.call ([] (BlockReader& reader) { reader.blocksMayBeReadable(); }); }

    void setLyricsResults (const LyricsProcessor::ResultTable* results);
    void setThrottleFactor (double factor);
    double getThrottleFactor() const noexcept { return throttleFactor; }
    // Applied at once, or 0.2 to 0.3 s after the last of a series of requests.
    void setVisibleRange (int64_t startBlick, int64_t endBlick, bool applyNow);
    void setPlaybackStatus (bool playing, bool recording, double positionSeconds);
    // An event of the project, its path below the project.
    void handleModelEvent (ObjectPath path, const juce::Message& event);
    // A voice database became available, changed or went away; version empty when none applies.
    void handleDatabaseNotification (const juce::String& databaseName, const juce::String& version);

    int getNumTracks() const;
    TrackRenderState* getTrack (int index) const;
    GroupManager* getGroupManager (int trackIndex, int groupIndex) const;
    int countActiveJobs() const;

    // The project's playback source and bouncer, made on first use; both go before the tracks.
    ProjectAudioSource& getAudioSource();
    ProjectBouncer& getBouncer();
    // The bouncer when one was made; null before the first export (and its thread) was needed.
    ProjectBouncer* findBouncer() const noexcept { return bouncer.get(); }
    // The setting "playbackBufferCapacity", read when the playback source is made.
    void setPlaybackBufferCapacity (int blocks) noexcept { playbackBufferCapacity = blocks; }

    Project& getProject() const noexcept { return project; }
    Scheduler* getScheduler() const noexcept { return scheduler; }
    const OutputBuffer::Format& getFormat() const noexcept { return format; }
    // Any thread: the tempo map as of the last tempo event. A tempo change publishes a new
    // snapshot; a reader keeps converting on the one it holds.
    std::shared_ptr<const TimeAxis> getTimeAxis() const noexcept { return timeAxis.load(); }
    juce::CriticalSection& getLock() noexcept { return lock; }

    // What a render job found of a note: that the voice cannot sing it and why, or (no reason)
    // that it sings.
    struct NoteReport
    {
        GroupManager* group = nullptr; // maybe gone by the time the report arrives
        int64_t onset = 0;             // of the note in its group, blicks
        juce::String lyric;
        juce::String reason;
        juce::String text; // for the user; empty when the note sings
        // Set by a job that chose its engine: why the default tone sings instead of the group's
        // voice, empty when the voice sings.
        std::optional<juce::String> toneInsteadOfVoice;
    };
    // Any thread. On the message thread the group keeps the reason for the note's mark in the
    // editor, and a text reaches onRenderProblem once per project.
    void reportNote (NoteReport report) { noteReports.post (std::move (report)); }
    std::function<void (const juce::String&)> onRenderProblem;

    // Message thread: what the last renders did not sing as the project asks, one sentence a
    // track and cause in track order: notes the voice left silent, and groups the default tone
    // sang instead of their voice. Every track with `allTracks`, else those whose render is
    // enabled. Reports posted so far are taken in first.
    juce::StringArray describeWhatWasNotSung (bool allTracks);

private:
    void timerCallback() override;
    void takeTimeAxisSnapshot();
    void applyVisibleRange (int64_t startBlick, int64_t endBlick);
    void handleTempoUpdate (const TimeAxis::EventTempoUpdate& event);
    void handleAddRemoveTrack (int index, bool removal);
    void forEachGroupManager (const std::function<void (GroupManager&)>& function);

    // Before the tracks: their managers leave it as they go.
    std::unordered_set<GroupManager*> liveGroupManagers;
    juce::CriticalSection lock;
    juce::ListenerList<BlockReader, juce::Array<BlockReader*, juce::CriticalSection>> blockReaders;
    juce::OwnedArray<TrackRenderState> tracks;
    const LyricsProcessor::ResultTable* lyricsResults = nullptr;
    std::atomic<std::shared_ptr<const TimeAxis>> timeAxis;
    const OutputBuffer::Format format;
    Scheduler* const scheduler;
    Project& project;
    int64_t pendingVisibleStart = 0, pendingVisibleEnd = 0;
    static constexpr int visibleRangeSettleMs = 250;
    double throttleFactor = 1.0;
    int playbackBufferCapacity = 4;
    std::unique_ptr<ProjectAudioSource> audioSource;
    std::unique_ptr<ProjectBouncer> bouncer;
    void deliverNoteReport (const NoteReport& report);

    // Every text told so far, each told once: a render tells of every note it cannot sing, so a
    // report is looked up by key, never by a walk over what was told before.
    std::unordered_set<juce::String> reportedProblems;
    MessageThreadInbox<NoteReport> noteReports { [this] (NoteReport& report) { deliverNoteReport (report); } };
};
} // namespace LRS
