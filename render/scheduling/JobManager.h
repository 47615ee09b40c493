// Owns the render jobs of one scope cut into chunks of equal length: one flag per chunk says
// whether it is rendered, and invalidations, the visible range and the playback window become
// jobs of the right priority, split, merged, re-keyed or cancelled so that every unrendered
// chunk is covered. Message thread, except isChunkRendered and the render threads' use of the
// lock, which guards the flags, the ranges, the job index and the jobs' chunk ranges. The ranges
// of one turn of the message loop are scheduled together, and the work of one change grows with
// the ranges and jobs it meets, not with all the jobs there are.
#pragma once

#include "model/SharedSpinLock.h"
#include "render/scheduling/ChunkRangeSet.h"
#include "render/scheduling/FunctionalAsyncUpdater.h"
#include "render/scheduling/JobIndex.h"
#include "render/scheduling/MessageThreadInbox.h"
#include "render/scheduling/RenderJob.h"

#include <vector>

namespace LRS
{
class JobManager
{
public:
    using Key = Scheduler::Key;
    static constexpr Key backgroundKey = Scheduler::makeKey (0, 0);
    static constexpr Key visibleKey = Scheduler::makeKey (1, 0);
    static constexpr Key playbackKey = Scheduler::makeKey (2, 0);

    JobManager (Scheduler* scheduler, double chunkSeconds);
    virtual ~JobManager();

    // Any thread: a job's request, handed to handleInputDataRequest on the message thread.
    void requestInput (RenderJob::InputDataRequest request) { requests.post (std::move (request)); }

    void invalidate (double startSeconds, double endSeconds);
    void invalidateChunks (juce::Range<int> chunks);
    void setVisibleRange (double startSeconds, double endSeconds);
    // A negative position keeps the last playhead chunk.
    void setPlaybackStatus (bool playing, double positionSeconds);
    void setLength (double seconds);
    void setPlaybackLookahead (double seconds);
    void setStartDelay (int milliseconds) { startDelayMs = milliseconds; }
    void setThrottleFactor (double factor) { throttleFactor = factor; }

    // Any thread. Indices outside the scope count as rendered.
    bool isChunkRendered (int index) const;
    std::vector<bool> getRenderedChunks() const;
    // Any thread: changes whenever a flag or the chunk count changes, so a viewer copies the
    // flags again only then.
    uint32_t getRenderedChunksRevision() const noexcept { return renderedChunksRevision.load (std::memory_order_acquire); }
    // Jobs alive and not cancelled, finishing ones included.
    int countActiveJobs() const;
    // Message thread: the jobs and ranges that scheduling has walked, summed over every change
    // so far; what one change costs is the difference across it.
    uint64_t getSchedulingWork() const noexcept { return schedulingWork; }

    double getChunkSeconds() const noexcept { return chunkSeconds; }
    Scheduler* getScheduler() const noexcept { return scheduler; }

    //==============================================================================
    // For the jobs and derived managers.
    SharedSpinLock& getLock() const noexcept { return lock; }
    double getThrottleFactor() const noexcept { return throttleFactor; }
    int getStartDelay() const noexcept { return startDelayMs; }
    // Callers hold the lock.
    int getNumChunks() const noexcept { return (int) renderedChunks.size(); }
    juce::Range<int> getVisibleRange() const noexcept { return visibleRange; }
    juce::Range<int> getPlaybackRange() const noexcept { return playbackRange; }
    bool isPlaying() const noexcept { return playing; }
    // Any thread: whether the playback window has moved on lately, as a playing playhead
    // moves it; a window that stands still (no device plays) is waited for by nobody.
    bool isPlaybackWindowMoving() const noexcept;
    // Callers hold the lock exclusively. A chunk outside the scope (the scope shrank while the
    // job rendered it) is not flagged; the result says whether it was.
    bool markChunkRendered (int index);
    // The live jobs in ascending key order; callers hold the lock exclusively.
    juce::Array<std::shared_ptr<RenderJob>> collectJobs (bool includeFinishing);

protected:
    // Message thread: the jobs let go of the manager, waiting for any call of theirs into it.
    // The first step of a derived manager's destructor, so that no render thread calls an
    // override of a manager whose destruction has begun.
    void detachJobs();

    virtual RenderJob* createJob (Key key, juce::Range<int> chunks);
    // A chunk was flagged rendered, or the chunks were cut short: told on the thread that did it,
    // under the lock, so an override takes no lock but short ones of its own.
    virtual void chunksBecameRendered() {}
    virtual void handleInputDataRequest (const RenderJob::InputDataRequest&) {}

    const double chunkSeconds;

private:
    void submitJob (std::unique_ptr<RenderJob> job);
    void submitOrMerge (std::unique_ptr<RenderJob> job);
    bool mergeIntoPreceding (RenderJob& job);
    bool mergeIntoFollowing (RenderJob& job);
    std::unique_ptr<RenderJob> splitJob (RenderJob& job, juce::Range<int> piece);
    void scheduleRange (juce::Range<int> chunks, Key key);
    void applyInvalidations (const ChunkRangeSet& ranges);
    void applyPendingInvalidations();
    void splitPlaybackJobsAtWindowEnd();
    void extendPlaybackJobs();
    void demotePlaybackJobs();
    juce::Array<std::shared_ptr<RenderJob>> collectUnfinishedOfKind (int kind);
    juce::Range<int> clampToScope (juce::Range<int> chunks) const;
    // The job of an entry, its entry brought up to date; null, and the entry dropped, when the
    // job has gone or was cancelled.
    std::shared_ptr<RenderJob> visit (JobIndex::Entry& entry);
    void cancel (RenderJob& job);
    void retire (const JobIndex::Entry& entry);
    // The job's entry follows a change of its key or chunks.
    void reindex (const RenderJob& job) { jobs.update (job); }

    Scheduler* const scheduler;
    std::shared_ptr<Scheduler::PoolJobManager> poolJobManager;
    std::atomic<double> throttleFactor { 1.0 };
    // Every job this manager submitted, alive and not cancelled, and perhaps some that have
    // ended since they were last looked at.
    JobIndex jobs;
    size_t jobsAtLastSweep = 0;
    // Jobs dropped from the index while still alive; they too lose their manager with it.
    std::vector<std::weak_ptr<RenderJob>> retiredJobs;
    size_t retiredAtLastPrune = 0;
    mutable SharedSpinLock lock;
    std::vector<bool> renderedChunks;
    ChunkRangeSet unrenderedChunks; // the runs of chunks whose flag is clear
    std::atomic<uint32_t> renderedChunksRevision { 0 };
    juce::Range<int> visibleRange, playbackRange;
    std::atomic<bool> playing { false };
    int playheadChunk = 0;
    std::atomic<double> windowMovedMs { 0.0 };
    int lookaheadChunks;
    std::atomic<int> startDelayMs { 200 };
    ChunkRangeSet pendingInvalidations;
    uint64_t schedulingWork = 0;
    FunctionalAsyncUpdater invalidationUpdater { [this] { applyPendingInvalidations(); } };
    MessageThreadInbox<RenderJob::InputDataRequest> requests {
        [this] (RenderJob::InputDataRequest& request) { handleInputDataRequest (request); }
    };

    JUCE_DECLARE_NON_COPYABLE (JobManager)
};
} // namespace LRS
