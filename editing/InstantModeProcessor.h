// Keeps the automatically generated pitch of instant-mode notes current while the user edits:
// every model event of the project is turned into a note range to regenerate (or into
// cancellations), the ranges run as jobs on one worker thread, and finished results are
// cross-faded into the reference's system pitch curve and copied into the notes' system
// attributes, outside the undo history. One processor per project; the worker thread belongs to
// whoever makes the processors and serves one of them at a time, so that opening a project never
// stops a thread (the framework's pool kills a thread that is slow to stop, as on a busy machine).
// Threads: everything here runs on the message thread except the jobs. `resultLock` guards the
// pending results and serialises event handling, cancellation and application against the jobs'
// hand-off; the pool's own lock is taken inside it, never the other way round.
#pragma once

#include "editing/InstantModeProcessingJob.h"
#include "editing/SharedPitchNetwork.h"
#include "model/NoteGroupNotesChanged.h"

#include <optional>
#include <vector>

class Project;

class InstantModeProcessor : private juce::AsyncUpdater
{
public:
    // The default network may be null: then only voices with networks of their own get results.
    // `worker` outlives the processor, and no other processor's jobs run on it meanwhile.
    InstantModeProcessor (Project& project, juce::ThreadPool& worker, AutoPitchGenerator::Services services, std::shared_ptr<SharedPitchNetwork> defaultNetwork);
    // Waits for its jobs to stop; the worker goes on.
    ~InstantModeProcessor() override;

    // Every event of the project, its path relative to the project.
    void handleModelEvent (ObjectPath path, const juce::Message& event);

    void launchJob (InstantModeProcessingJob::LaunchOptions options);
    // Launches over each range at once: ranges that overlap, with each other or with work queued
    // or running on the same reference, become one job over their union, and the pool's jobs are
    // looked over once for all of them.
    void launchJobs (std::vector<InstantModeProcessingJob::LaunchOptions> ranges);
    void cancelJobsOn (const NoteGroupReference* reference);
    void cancelJobsOn (const NoteGroup* group);
    void cancelJobsOn (const Track* track);

    void launchForNotes (NoteGroupReference& reference, int first, int last);
    void launchForReference (NoteGroupReference& reference);
    void launchFrom (NoteGroupReference& reference, int64_t projectBlick);

    // The mean progress of the jobs alive, 0 when there are none.
    double getProgress() const;
    void applyPendingResults();
    int getNumPendingResults() const;
    int getNumJobs() const { return pool.getNumJobs(); }
    // How often the jobs have asked the message thread for lyrics that were still pending.
    int getNumLyricsRequests() const noexcept { return lyricsRequests.load(); }
    // Notes walked to find an instant-mode note in the ranges asked to be regenerated, and notes
    // of the jobs launched for them (each job collects and copies its notes), so far: lets tests
    // bound the work an edit sets off without timing it.
    int64_t getNumNotesAskedFor() const noexcept { return notesAskedFor.load(); }

    // For the jobs (worker thread).
    AutoPitchGenerator::Services getServices() const noexcept { return services; }
    std::weak_ptr<bool> getAliveFlag() const { return alive; }
    // A generator for one job: the voice's own (from the processor's pool), else the default one.
    struct BorrowedGenerator
    {
        std::shared_ptr<AutoPitchGenerator> generator;
        std::shared_ptr<const PitchVoice> voice; // set when it came from the voice's pool
    };
    BorrowedGenerator borrowGenerator (const std::shared_ptr<const PitchVoice>& voice);
    void returnGenerator (const BorrowedGenerator& borrowed);
    // Appends the job's result unless it was told to stop; true when handed over.
    bool handOver (InstantModeProcessingJob& job, std::unique_ptr<InstantModeProcessingJob::Result> result);
    // Called by each job's constructor.
    void addProgressHandle (std::weak_ptr<std::atomic<double>> handle);
    void countLyricsRequest() noexcept { ++lyricsRequests; }

private:
    class InstantModeJobSelector;

    void handleAsyncUpdate() override { applyPendingResults(); }
    void applyResult (const InstantModeProcessingJob::Result& result);
    void removeJobs (const std::function<bool (InstantModeProcessingJob&)>& predicate,
                     const std::function<void (InstantModeProcessingJob&)>& onSelected);
    void dropPendingResults (const std::function<bool (const InstantModeProcessingJob::Result&)>& predicate);

    // Event routing.
    void handleTrackAddRemove (const juce::Message& event);
    void handleGroupReferenceAddRemove (Track& track, const juce::Message& event);
    void handleReferenceEvent (NoteGroupReference& reference, ObjectPath path, const juce::Message& event);
    void handleGroupEvent (NoteGroupReference& reference, ObjectPath path, const juce::Message& event);
    void handleTempoUpdate (int64_t position);
    void launchOverSpan (NoteGroupReference& reference);
    void relaunch (NoteGroupReference& reference);

    // What the events of one compound change ask to regenerate, held until it is whole and then
    // launched as one job per stretch: an edit of many notes costs the notes it changed, not a
    // job per note over a growing union. Group blicks; `lowest` bounds the widening backwards.
    struct HeldRegion
    {
        NoteGroupReference* reference;
        int64_t start, end, lowest;
    };
    void holdRegion (const HeldRegion& region);
    void holdRegionsOf (NoteGroupReference& reference, const NoteGroup::EventNotesChanged& change);
    void launchHeldRegions();
    // The region widened over the instant-mode notes that sing into it, as a note range.
    std::optional<InstantModeProcessingJob::LaunchOptions> widenedOverInstantNotes (const HeldRegion& region);
    // The range with its indices in the group, when it holds a note in instant mode and its voice
    // is installed.
    std::optional<InstantModeProcessingJob::LaunchOptions> checkedLaunch (InstantModeProcessingJob::LaunchOptions options);
    bool placesAGroupOfTheProject (const NoteGroupReference* reference) const;
    std::vector<HeldRegion> heldRegions;

    juce::ThreadPool& pool;
    Project& project;
    AutoPitchGenerator::Services services;
    std::shared_ptr<SharedPitchNetwork> defaultNetwork;
    mutable juce::CriticalSection resultLock;
    std::vector<std::unique_ptr<InstantModeProcessingJob::Result>> pendingResults;
    juce::CriticalSection progressLock;
    std::vector<std::weak_ptr<std::atomic<double>>> progressHandles;
    APGInstancePool generatorPool { services };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
    std::atomic<int> lyricsRequests { 0 };
    std::atomic<int64_t> notesAskedFor { 0 };
};
