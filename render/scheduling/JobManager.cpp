#include "render/scheduling/JobManager.h"

#include "render/output/BlockIndex.h"

#include <cmath>

namespace LRS
{
namespace JobManagerRanges
{
int floorChunk (double seconds, double chunkSeconds) { return clampToBlockIndex (std::floor (seconds / chunkSeconds)); }
int ceilChunk (double seconds, double chunkSeconds) { return clampToBlockIndex (std::ceil (seconds / chunkSeconds)); }
bool keyLess (Scheduler::Key a, Scheduler::Key b) { return Scheduler::compareKeys (a, b) < 0; }

// Chunks [lo, hi) held within the n chunks there are; a reversed pair gives an empty range at lo.
juce::Range<int> clampToChunks (int lo, int hi, int n)
{
    const auto a = juce::jlimit (0, n, lo);
    return { a, juce::jmax (a, juce::jlimit (0, n, juce::jmax (lo, hi))) };
}
} // namespace JobManagerRanges

using namespace JobManagerRanges;

JobManager::JobManager (Scheduler* s, double seconds)
    : chunkSeconds (seconds),
      scheduler (s),
      poolJobManager (std::make_shared<Scheduler::PoolJobManager>()),
      lookaheadChunks (ceilChunk (5.0, seconds))
{
}

JobManager::~JobManager()
{
    detachJobs();
}

void JobManager::detachJobs()
{
    // After this no job posts to or locks this manager again. A job inside a call into the
    // manager holds its input lock, which the detach waits for; so the manager's lock, which
    // comes after the input lock, is let go first.
    std::vector<std::weak_ptr<RenderJob>> detached;
    {
        const SharedSpinLock::ScopedWrite w (lock);
        for (const auto* entry : jobs.inKeyOrder())
            detached.push_back (entry->job);
        jobs.clear();
        detached.insert (detached.end(), retiredJobs.begin(), retiredJobs.end());
        retiredJobs.clear();
    }
    for (auto& weak : detached)
        if (auto job = weak.lock())
            job->detachFromManager();
}

RenderJob* JobManager::createJob (Key key, juce::Range<int> chunks)
{
    return new RenderJob (this, key, chunks);
}

//==============================================================================
void JobManager::invalidate (double startSeconds, double endSeconds)
{
    invalidateChunks ({ floorChunk (startSeconds, chunkSeconds), ceilChunk (endSeconds, chunkSeconds) });
}

void JobManager::invalidateChunks (juce::Range<int> chunks)
{
    pendingInvalidations.addRange (chunks); // an empty range is not added
    invalidationUpdater.trigger();
}

void JobManager::applyPendingInvalidations()
{
    const SharedSpinLock::ScopedWrite w (lock);
    applyInvalidations (pendingInvalidations);
    pendingInvalidations.clear();
}

void JobManager::setVisibleRange (double startSeconds, double endSeconds)
{
    const SharedSpinLock::ScopedWrite w (lock);
    const auto n = getNumChunks();
    const auto visible = clampToChunks (floorChunk (startSeconds, chunkSeconds), ceilChunk (endSeconds, chunkSeconds), n);

    const auto demoted = collectUnfinishedOfKind (1);
    for (auto& job : demoted)
    {
        scheduler->changeJobKey (job.get(), backgroundKey);
        reindex (*job);
    }
    for (auto& job : demoted)
    {
        if (job->getState() == RenderJob::notStarted && mergeIntoPreceding (*job))
            cancel (*job);
        else if (mergeIntoFollowing (*job))
            cancel (*job);
    }

    visibleRange = visible;
    splitPlaybackJobsAtWindowEnd();
    scheduleRange (visibleRange, visibleKey);
    extendPlaybackJobs();
}

void JobManager::setPlaybackStatus (bool shouldPlay, double positionSeconds)
{
    const SharedSpinLock::ScopedWrite w (lock);
    const auto n = getNumChunks();
    if (positionSeconds >= 0.0)
    {
        const auto chunk = floorChunk (positionSeconds, chunkSeconds);
        if (chunk != playheadChunk)
            windowMovedMs = juce::Time::getMillisecondCounterHiRes();
        playheadChunk = chunk;
    }
    if (shouldPlay && ! playing)
        windowMovedMs = juce::Time::getMillisecondCounterHiRes();
    playbackRange = clampToChunks (playheadChunk, playheadChunk + lookaheadChunks, n);

    if (shouldPlay != playing)
    {
        if (! shouldPlay)
            demotePlaybackJobs();
        playing = shouldPlay;
    }
    if (shouldPlay)
    {
        scheduleRange (playbackRange, playbackKey);
        extendPlaybackJobs();
    }
    bool keysChanged = false;
    for (auto& job : collectUnfinishedOfKind (Scheduler::dedicatedKind))
        keysChanged = job->updateSchedulingKey() || keysChanged;
    if (keysChanged)
        scheduler->wakeThreads(); // the playback jobs rank anew
}

void JobManager::setLength (double seconds)
{
    invalidationUpdater.runNowIfPending(); // pending ranges apply to the old length

    const SharedSpinLock::ScopedWrite w (lock);
    const auto oldCount = getNumChunks();
    const auto newCount = juce::jmax (0, ceilChunk (seconds, chunkSeconds));
    if (newCount == oldCount)
        return;

    ++renderedChunksRevision;
    if (newCount > oldCount)
    {
        renderedChunks.resize ((size_t) newCount, true);
        ChunkRangeSet grown;
        grown.addRange ({ oldCount, newCount });
        applyInvalidations (grown);
        return;
    }

    renderedChunks.resize ((size_t) newCount);
    unrenderedChunks.removeRange ({ newCount, std::numeric_limits<int>::max() });
    for (auto& job : collectJobs (true))
    {
        if (job->getNextChunk() >= newCount)
        {
            cancel (*job);
        }
        else if (job->getEndChunk() > newCount)
        {
            job->setEndChunk (newCount);
            reindex (*job);
        }
    }
    chunksBecameRendered(); // chunks beyond the scope count as rendered
}

void JobManager::setPlaybackLookahead (double seconds)
{
    lookaheadChunks = ceilChunk (seconds, chunkSeconds);
}

bool JobManager::isPlaybackWindowMoving() const noexcept
{
    // A playing playhead crosses a chunk in a chunk's time; two without a move means it stands.
    const auto still = juce::Time::getMillisecondCounterHiRes() - windowMovedMs.load();
    return playing && still < 2000.0 * chunkSeconds;
}

bool JobManager::isChunkRendered (int index) const
{
    const SharedSpinLock::ScopedRead r (lock);
    return index < 0 || index >= getNumChunks() || renderedChunks[(size_t) index];
}

std::vector<bool> JobManager::getRenderedChunks() const
{
    const SharedSpinLock::ScopedRead r (lock);
    return renderedChunks;
}

int JobManager::countActiveJobs() const
{
    // The index changes under the lock held exclusively; reading it needs the lock too.
    const SharedSpinLock::ScopedRead r (lock);
    int count = 0;
    for (const auto* entry : jobs.inKeyOrder())
        if (auto job = entry->job.lock(); job != nullptr && ! job->cancelled)
            ++count;
    return count;
}

bool JobManager::markChunkRendered (int index)
{
    if (index < 0 || index >= getNumChunks())
        return false;
    if (! renderedChunks[(size_t) index])
        unrenderedChunks.removeRange ({ index, index + 1 });
    renderedChunks[(size_t) index] = true;
    ++renderedChunksRevision;
    chunksBecameRendered();
    return true;
}

//==============================================================================
std::shared_ptr<RenderJob> JobManager::visit (JobIndex::Entry& entry)
{
    ++schedulingWork;
    auto job = entry.job.lock();
    if (job == nullptr || job->cancelled)
    {
        retire (entry);
        return nullptr;
    }
    reindex (*job); // a render thread may have moved its start on
    return job;
}

void JobManager::retire (const JobIndex::Entry& entry)
{
    if (! entry.job.expired())
        retiredJobs.push_back (entry.job);
    jobs.remove (entry);

    // Pruned when they have doubled, so that keeping them costs a constant per job.
    if (retiredJobs.size() > 2 * retiredAtLastPrune + 64)
    {
        retiredJobs.erase (std::remove_if (retiredJobs.begin(), retiredJobs.end(), [] (const std::weak_ptr<RenderJob>& weak) { return weak.expired(); }),
                           retiredJobs.end());
        retiredAtLastPrune = retiredJobs.size();
    }
}

void JobManager::cancel (RenderJob& job)
{
    job.cancelled = true;
    if (const auto* entry = jobs.find (job))
        retire (*entry);
}

juce::Array<std::shared_ptr<RenderJob>> JobManager::collectJobs (bool includeFinishing)
{
    juce::Array<std::shared_ptr<RenderJob>> result;
    for (auto* entry : jobs.inKeyOrder())
        if (auto job = visit (*entry); job != nullptr && (includeFinishing || ! job->isFinishing()))
            result.add (std::move (job));
    jobsAtLastSweep = jobs.size();
    return result;
}

juce::Array<std::shared_ptr<RenderJob>> JobManager::collectUnfinishedOfKind (int kind)
{
    juce::Array<std::shared_ptr<RenderJob>> result;
    for (auto* entry : jobs.inKeyOrder (kind, kind))
        if (auto job = visit (*entry); job != nullptr && ! job->isFinishing())
            result.add (std::move (job));
    return result;
}

juce::Range<int> JobManager::clampToScope (juce::Range<int> chunks) const
{
    return juce::Range<int> (0, getNumChunks()).constrainRange (chunks);
}

void JobManager::submitJob (std::unique_ptr<RenderJob> job)
{
    job->membership.join (poolJobManager);
    std::shared_ptr<RenderJob> shared (std::move (job));
    shared->attach (shared); // before any thread can step it
    jobs.add (shared);
    scheduler->addJob (std::static_pointer_cast<Scheduler::Job> (shared));

    // Jobs that ended on their own stay listed until they are looked at: swept when the index
    // has doubled, so that they cost a constant per job.
    if (jobs.size() > 2 * jobsAtLastSweep + 64)
        collectJobs (true);
}

void JobManager::submitOrMerge (std::unique_ptr<RenderJob> job)
{
    if (mergeIntoFollowing (*job) || (job->getState() == RenderJob::notStarted && mergeIntoPreceding (*job)))
        return;
    submitJob (std::move (job));
}

// Both merges look at the jobs of the job's key in the order they were submitted, as a walk of
// all the jobs in key order would meet them, but only at those whose run ends or starts where
// the job's does.
bool JobManager::mergeIntoPreceding (RenderJob& job)
{
    for (uint64_t after = 0;;)
    {
        auto* entry = jobs.firstEndingAt (job.key, job.getNextChunk(), after);
        if (entry == nullptr)
            return false;
        after = entry->order;
        const auto other = visit (*entry);
        if (other == nullptr || other.get() == &job || other->isFinishing())
            continue;
        other->setEndChunk (job.getEndChunk());
        reindex (*other);
        return true;
    }
}

bool JobManager::mergeIntoFollowing (RenderJob& job)
{
    // A job that has not started is listed where its run starts, since nothing moves it on.
    for (uint64_t after = 0;;)
    {
        auto* entry = jobs.firstStartingAt (job.key, job.getEndChunk(), after);
        if (entry == nullptr)
            return false;
        after = entry->order;
        const auto other = visit (*entry);
        if (other == nullptr || other.get() == &job || other->isFinishing() || other->getNextChunk() != job.getEndChunk()
            || other->getState() != RenderJob::notStarted)
            continue;
        if (job.getState() == RenderJob::notStarted)
        {
            const auto moved = other->moveStart (job.getNextChunk());
            reindex (*other);
            return moved;
        }
        job.setEndChunk (other->getEndChunk());
        reindex (job);
        cancel (*other);
    }
}

std::unique_ptr<RenderJob> JobManager::splitJob (RenderJob& job, juce::Range<int> piece)
{
    std::unique_ptr<RenderJob> tail;
    if (piece.getEnd() < job.getEndChunk())
        tail.reset (createJob (job.key, { piece.getEnd(), job.getEndChunk() }));
    job.setEndChunk (piece.getStart());
    reindex (job);
    return tail;
}

void JobManager::applyInvalidations (const ChunkRangeSet& ranges)
{
    // The ranges of one turn of the message loop are applied together, in one pass: clearing
    // them one by one would restart, at each, every job before it, the ones the ranges before it
    // had just made included, once per range.
    if (ranges.isEmpty())
        return;
    const auto n = getNumChunks();
    ChunkRangeSet restart;
    int hi = 0;
    bool cleared = false;
    for (const auto& [start, end] : ranges)
    {
        ++schedulingWork;
        const auto clamped = clampToChunks (start, end, n);
        hi = juce::jmax (hi, clamped.getEnd());
        if (clamped.isEmpty())
            continue;
        std::fill (renderedChunks.begin() + clamped.getStart(), renderedChunks.begin() + clamped.getEnd(), false);
        unrenderedChunks.addRange (clamped);
        restart.addRange (clamped);
        cleared = true;
    }
    if (cleared)
        ++renderedChunksRevision;

    // Every job that has not yet passed the ranges may hold input from before the change.
    for (auto* entry : jobs.startingBefore (hi))
    {
        const auto job = visit (*entry);
        if (job == nullptr || job->getNextChunk() >= hi)
            continue;
        if (job->getNextChunk() < job->getEndChunk())
            restart.addRange (job->getRemainingRange());
        cancel (*job);
    }

    if (playing)
    {
        scheduleRange (playbackRange, playbackKey);
        extendPlaybackJobs();
    }
    if (! visibleRange.isEmpty() && restart.overlapsRange (visibleRange))
        scheduleRange (visibleRange, visibleKey);
    for (const auto& [start, end] : restart)
    {
        ++schedulingWork;
        scheduleRange ({ start, end }, backgroundKey);
    }
}

void JobManager::scheduleRange (juce::Range<int> chunks, Key key)
{
    chunks = clampToScope (chunks);

    // The runs of unrendered chunks in the range.
    ChunkRangeSet unrendered;
    for (auto it = unrenderedChunks.firstMeeting (chunks); it != unrenderedChunks.end() && it->first < chunks.getEnd(); ++it)
    {
        ++schedulingWork;
        unrendered.addRange (juce::Range<int> (it->first, it->second).getIntersectionWith (chunks));
    }

    // The jobs whose remaining runs meet the range, in ascending key order; no other job takes
    // part. Those of lower keys all come before any of an equal or higher key, so each of them
    // meets the unrendered runs whole.
    std::vector<std::pair<uint64_t, std::shared_ptr<RenderJob>>> meeting;
    for (auto* entry : jobs.startingBefore (chunks.getEnd(), chunks.getStart()))
    {
        const auto order = entry->order;
        if (auto job = visit (*entry); job != nullptr && job->getRemainingRange().intersects (chunks))
            meeting.emplace_back (order, std::move (job));
    }
    std::sort (meeting.begin(), meeting.end(), [] (const auto& a, const auto& b) {
        const auto c = Scheduler::compareKeys (a.second->key, b.second->key);
        return c != 0 ? c < 0 : a.first < b.first;
    });

    std::vector<std::unique_ptr<RenderJob>> tails;
    std::vector<std::shared_ptr<RenderJob>> reused;
    auto pending = unrendered;
    for (const auto& [order, job] : meeting)
    {
        const auto remaining = job->getRemainingRange();
        if (! keyLess (job->key, key))
        {
            pending.removeRange (remaining);
            continue;
        }

        // Only a job that meets exactly one unrendered run gives it up.
        auto run = unrendered.firstMeeting (remaining);
        if (run == unrendered.end() || (std::next (run) != unrendered.end() && std::next (run)->first < remaining.getEnd()))
            continue;
        const auto piece = juce::Range<int> (run->first, run->second).getIntersectionWith (remaining);

        if (job->isFinishing())
        {
            cancel (*job);
            continue;
        }
        if (auto tail = splitJob (*job, piece))
            tails.push_back (std::move (tail));
        if (unrendered.endOfRangeStartingAt (job->getNextChunk()).has_value())
            reused.push_back (job);
        else if (job->getNextChunk() >= job->getEndChunk())
            cancel (*job);
    }

    for (auto& tail : tails)
        submitOrMerge (std::move (tail));

    // A re-used job keeps its input and goes on rendering instead of being replaced.
    for (auto& job : reused)
    {
        const auto end = pending.endOfRangeStartingAt (job->getNextChunk()).value_or (0);
        job->setEndChunk (end);
        scheduler->changeJobKey (job.get(), key);
        reindex (*job);
        pending.removeRange ({ job->getNextChunk(), juce::jmax (job->getNextChunk(), end) });
    }

    for (const auto& [start, end] : pending)
    {
        ++schedulingWork;
        submitOrMerge (std::unique_ptr<RenderJob> (createJob (key, { start, end })));
    }
}

void JobManager::splitPlaybackJobsAtWindowEnd()
{
    const auto w = playbackRange.getEnd();
    std::vector<std::unique_ptr<RenderJob>> tails;
    for (auto& job : collectUnfinishedOfKind (Scheduler::dedicatedKind))
    {
        if (job->getNextChunk() <= w - 2 && job->getEndChunk() > w)
        {
            tails.emplace_back (createJob (backgroundKey, { w, job->getEndChunk() }));
            job->setEndChunk (w);
            reindex (*job);
        }
    }
    for (auto& tail : tails)
        submitOrMerge (std::move (tail));
}

void JobManager::extendPlaybackJobs()
{
    // The visible range's jobs not started yet that begin where a playback job ends, in the order
    // they were submitted (the manager gives kind 1 no other key than visibleKey).
    for (auto& playbackJob : collectUnfinishedOfKind (Scheduler::dedicatedKind))
    {
        for (uint64_t after = 0;;)
        {
            auto* entry = jobs.firstStartingAt (visibleKey, playbackJob->getEndChunk(), after);
            if (entry == nullptr)
                break;
            after = entry->order;
            const auto job = visit (*entry);
            if (job == nullptr || job->isFinishing() || job->getState() != RenderJob::notStarted
                || job->getNextChunk() != playbackJob->getEndChunk())
                continue;
            playbackJob->setEndChunk (job->getEndChunk());
            reindex (*playbackJob);
            cancel (*job);
        }
    }
}

void JobManager::demotePlaybackJobs()
{
    for (auto& job : collectUnfinishedOfKind (Scheduler::dedicatedKind))
    {
        scheduler->changeJobKey (job.get(), backgroundKey);
        reindex (*job);
    }
    if (! visibleRange.isEmpty())
        scheduleRange (visibleRange, visibleKey);
}
} // namespace LRS
