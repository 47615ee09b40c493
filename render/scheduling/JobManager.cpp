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
    juce::Array<std::weak_ptr<RenderJob>> jobs;
    {
        const SharedSpinLock::ScopedWrite w (lock);
        jobs.swapWith (jobList);
        jobs.addArray (retiredJobs);
        retiredJobs.clear();
    }
    for (auto& weak : jobs)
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
    if (! chunks.isEmpty())
        pendingInvalidations.addRange (chunks);
    invalidationUpdater.trigger();
}

void JobManager::applyPendingInvalidations()
{
    const SharedSpinLock::ScopedWrite w (lock);
    for (int i = 0; i < pendingInvalidations.getNumRanges(); ++i)
        applyInvalidation (pendingInvalidations.getRange (i));
    pendingInvalidations = {};
}

void JobManager::setVisibleRange (double startSeconds, double endSeconds)
{
    const SharedSpinLock::ScopedWrite w (lock);
    const auto n = getNumChunks();
    const auto visible = clampToChunks (floorChunk (startSeconds, chunkSeconds), ceilChunk (endSeconds, chunkSeconds), n);

    const auto demoted = collectUnfinishedOfKind (1);
    for (auto& job : demoted)
        scheduler->changeJobKey (job.get(), backgroundKey);
    for (auto& job : demoted)
    {
        if (job->getState() == RenderJob::notStarted && mergeIntoPreceding (*job))
            job->cancelled = true;
        else if (mergeIntoFollowing (*job))
            job->cancelled = true;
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
        applyInvalidation ({ oldCount, newCount });
        return;
    }

    renderedChunks.resize ((size_t) newCount);
    for (auto& job : collectJobs (true))
    {
        if (job->getNextChunk() >= newCount)
            job->cancelled = true;
        else if (job->getEndChunk() > newCount)
            job->setEndChunk (newCount);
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
    // The list changes under the lock held exclusively; reading it needs the lock too.
    const SharedSpinLock::ScopedRead r (lock);
    int count = 0;
    for (const auto& weak : jobList)
        if (auto job = weak.lock(); job != nullptr && ! job->cancelled)
            ++count;
    return count;
}

bool JobManager::markChunkRendered (int index)
{
    if (index < 0 || index >= getNumChunks())
        return false;
    renderedChunks[(size_t) index] = true;
    ++renderedChunksRevision;
    chunksBecameRendered();
    return true;
}

//==============================================================================
juce::Array<std::shared_ptr<RenderJob>> JobManager::collectJobs (bool includeFinishing)
{
    juce::Array<std::weak_ptr<RenderJob>> surviving;
    juce::Array<std::shared_ptr<RenderJob>> result;
    for (auto& weak : jobList)
    {
        auto job = weak.lock();
        if (job == nullptr)
            continue;
        if (job->cancelled)
        {
            retiredJobs.add (weak);
            continue;
        }
        surviving.add (weak);
        if (! includeFinishing && job->isFinishing())
            continue;

        // Stable: a job goes after every job with an equal key.
        int index = result.size();
        while (index > 0 && keyLess (job->key, result.getReference (index - 1)->key))
            --index;
        result.insert (index, job);
    }
    jobList.swapWith (surviving);
    retiredJobs.removeIf ([] (const std::weak_ptr<RenderJob>& weak) { return weak.expired(); });
    return result;
}

juce::Array<std::shared_ptr<RenderJob>> JobManager::collectUnfinishedOfKind (int kind)
{
    auto jobs = collectJobs (false);
    jobs.removeIf ([kind] (const std::shared_ptr<RenderJob>& job) { return Scheduler::kindOf (job->key) != kind; });
    return jobs;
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
    jobList.add (shared);
    scheduler->addJob (std::static_pointer_cast<Scheduler::Job> (shared));
}

void JobManager::submitOrMerge (std::unique_ptr<RenderJob> job)
{
    if (mergeIntoFollowing (*job) || (job->getState() == RenderJob::notStarted && mergeIntoPreceding (*job)))
        return;
    submitJob (std::move (job));
}

bool JobManager::mergeIntoPreceding (RenderJob& job)
{
    for (auto& other : collectJobs (false))
    {
        if (other.get() != &job && other->getEndChunk() == job.getNextChunk() && other->key == job.key)
        {
            other->setEndChunk (job.getEndChunk());
            return true;
        }
    }
    return false;
}

bool JobManager::mergeIntoFollowing (RenderJob& job)
{
    for (auto& other : collectJobs (false))
    {
        if (other.get() == &job || other->getNextChunk() != job.getEndChunk() || other->key != job.key || other->getState() != RenderJob::notStarted)
            continue;
        if (job.getState() == RenderJob::notStarted)
            return other->moveStart (job.getNextChunk());
        job.setEndChunk (other->getEndChunk());
        other->cancelled = true;
    }
    return false;
}

std::unique_ptr<RenderJob> JobManager::splitJob (RenderJob& job, juce::Range<int> piece)
{
    std::unique_ptr<RenderJob> tail;
    if (piece.getEnd() < job.getEndChunk())
        tail.reset (createJob (job.key, { piece.getEnd(), job.getEndChunk() }));
    job.setEndChunk (piece.getStart());
    return tail;
}

void JobManager::applyInvalidation (juce::Range<int> chunks)
{
    const auto clamped = clampToChunks (chunks.getStart(), chunks.getEnd(), getNumChunks());
    const auto lo = clamped.getStart(), hi = clamped.getEnd();

    juce::SparseSet<int> restart;
    if (lo < hi)
    {
        std::fill (renderedChunks.begin() + lo, renderedChunks.begin() + hi, false);
        ++renderedChunksRevision;
        restart.addRange ({ lo, hi });
    }

    // Every job that has not yet passed the range may hold input from before the change.
    for (auto& job : collectJobs (true))
    {
        if (job->getNextChunk() >= hi)
            continue;
        if (job->getNextChunk() < job->getEndChunk())
            restart.addRange (job->getRemainingRange());
        job->cancelled = true;
    }

    if (playing)
    {
        scheduleRange (playbackRange, playbackKey);
        extendPlaybackJobs();
    }
    if (! visibleRange.isEmpty() && restart.overlapsRange (visibleRange))
        scheduleRange (visibleRange, visibleKey);
    for (int i = 0; i < restart.getNumRanges(); ++i)
        scheduleRange (restart.getRange (i), backgroundKey);
}

void JobManager::scheduleRange (juce::Range<int> chunks, Key key)
{
    chunks = clampToScope (chunks);

    juce::SparseSet<int> pending;
    for (int i = chunks.getStart(); i < chunks.getEnd(); ++i)
    {
        if (renderedChunks[(size_t) i])
            continue;
        auto end = i + 1;
        while (end < chunks.getEnd() && ! renderedChunks[(size_t) end])
            ++end;
        pending.addRange ({ i, end });
        i = end;
    }

    const auto startsPendingRange = [&pending] (int chunk) {
        for (int i = 0; i < pending.getNumRanges(); ++i)
            if (pending.getRange (i).getStart() == chunk && ! pending.getRange (i).isEmpty())
                return true;
        return false;
    };

    std::vector<std::unique_ptr<RenderJob>> tails;
    juce::Array<std::shared_ptr<RenderJob>> reused;
    for (auto& job : collectJobs (true))
    {
        const auto remaining = job->getRemainingRange();
        if (! keyLess (job->key, key))
        {
            pending.removeRange (remaining);
            continue;
        }

        juce::Array<juce::Range<int>> pieces;
        for (int i = 0; i < pending.getNumRanges(); ++i)
            if (const auto piece = pending.getRange (i).getIntersectionWith (remaining); ! piece.isEmpty())
                pieces.add (piece);
        if (pieces.size() != 1)
            continue;

        if (job->isFinishing())
        {
            job->cancelled = true;
            continue;
        }
        if (auto tail = splitJob (*job, pieces[0]))
            tails.push_back (std::move (tail));
        if (startsPendingRange (job->getNextChunk()))
            reused.add (job);
        else if (job->getNextChunk() >= job->getEndChunk())
            job->cancelled = true;
    }

    for (auto& tail : tails)
        submitOrMerge (std::move (tail));

    // A re-used job keeps its input and goes on rendering instead of being replaced.
    for (auto& job : reused)
    {
        int end = 0;
        for (int i = 0; i < pending.getNumRanges(); ++i)
            if (pending.getRange (i).getStart() == job->getNextChunk())
                end = pending.getRange (i).getEnd();
        job->setEndChunk (end);
        scheduler->changeJobKey (job.get(), key);
        pending.removeRange ({ job->getNextChunk(), juce::jmax (job->getNextChunk(), end) });
    }

    for (int i = 0; i < pending.getNumRanges(); ++i)
        submitOrMerge (std::unique_ptr<RenderJob> (createJob (key, pending.getRange (i))));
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
        }
    }
    for (auto& tail : tails)
        submitOrMerge (std::move (tail));
}

void JobManager::extendPlaybackJobs()
{
    for (auto& playbackJob : collectUnfinishedOfKind (Scheduler::dedicatedKind))
    {
        for (auto& job : collectJobs (false))
        {
            if (Scheduler::kindOf (job->key) == 1 && job->getState() == RenderJob::notStarted && job->getNextChunk() == playbackJob->getEndChunk())
            {
                playbackJob->setEndChunk (job->getEndChunk());
                job->cancelled = true;
            }
        }
    }
}

void JobManager::demotePlaybackJobs()
{
    for (auto& job : collectUnfinishedOfKind (Scheduler::dedicatedKind))
        scheduler->changeJobKey (job.get(), backgroundKey);
    if (! visibleRange.isEmpty())
        scheduleRange (visibleRange, visibleKey);
}
} // namespace LRS
