#include "render/scheduling/Scheduler.h"

#include <optional>

namespace LRS
{
//==============================================================================
class Scheduler::ThreadPoolThread final : public juce::Thread
{
public:
    explicit ThreadPoolThread (Scheduler& s) : juce::Thread ("Scheduler::ThreadPoolThread"), scheduler (s) {}

    void run() override
    {
        // The job this thread stepped last, only ever compared with listed jobs: it may be gone.
        const Job* stepped = nullptr;
        while (! threadShouldExit())
        {
            // After a step, the one lock that hands this thread its next job also wakes sleepers
            // for the jobs still waiting.
            auto job = stepped != nullptr ? scheduler.pickJobAfterStep (stepped) : scheduler.pickJob();
            stepped = nullptr;
            if (job == nullptr)
                job = scheduler.waitForWork (*this);
            if (job == nullptr)
                continue;
            if (! job->step())
                job->cancelled = true;
            --scheduler.poolRunning;
            --scheduler.runningCount;
            job->running = false;
            stepped = job.get();
        }
    }

    // Set while the thread waits for work; a waker clears it, so that two wakers wake two threads.
    std::atomic<bool> asleep { false };

private:
    Scheduler& scheduler;
};

//==============================================================================
class Scheduler::AffinityThread final : public juce::Thread
{
public:
    // Created under the pool lock; started later on the message thread.
    AffinityThread (Scheduler& s, std::shared_ptr<Job> j)
        : juce::Thread ("Scheduler::AffinityThread"), scheduler (s), job (std::move (j))
    {
        ++job->affinityCount;
        juce::MessageManager::callAsync ([alive = std::weak_ptr<bool> (scheduler.lifetime), this] {
            // The scheduler deletes its threads with it; then there is nothing left to start.
            if (alive.expired())
                return;
            startOrDiscard();
        });
    }

    void run() override
    {
        const auto leaving = [this] { return threadShouldExit() || released || job->cancelled; };

        bool mayStart = true;
        for (;;)
        {
            // Counted before the job is looked at, so that a step's end wakes this thread (see
            // wakeSleepers); the other thread's end always does.
            const SleepingAffinityThread sleeping (scheduler);
            if (! job->running && job->affinityCount <= 1)
                break;
            if (threadShouldExit() || released)
            {
                mayStart = false;
                break;
            }
            wait (rankedOutRecheckMs);
        }

        if (mayStart)
        {
            bool registered = false;
            Key registeredKey = 0;
            for (;;)
            {
                if (leaving())
                    break;

                const Key k = job->schedulingKey;
                const bool keyMoved = registered && k != registeredKey;
                bool busy, yielded = false;
                // Counted before the ranking is read, so that a step's end wakes this thread.
                std::optional<SleepingAffinityThread> sleeping (std::in_place, scheduler);
                {
                    const std::scoped_lock pool (scheduler.poolLock);
                    const std::scoped_lock keys (scheduler.keyLock);
                    if (registered)
                        scheduler.affinityKeys.removeFirstMatchingValue (registeredKey);
                    insertKey (k);
                    registered = true;
                    registeredKey = k;
                    busy = scheduler.isKeyBusy (k);
                    if (job->running != ! busy)
                    {
                        scheduler.runningCount += busy ? -1 : 1;
                        job->running = ! busy;
                        yielded = busy;
                    }
                }

                if (! busy)
                    sleeping.reset();
                // A moved key ranks the others anew; a slot given up may be theirs or the pool's.
                if (keyMoved || yielded)
                    scheduler.wakeThreads();
                if (busy)
                {
                    // Ranked out: every change of the ranking wakes this thread.
                    ++scheduler.rankedOutWaits;
                    wait (rankedOutRecheckMs);
                    continue;
                }
                const bool wasActive = job->membership.active;
                if (! job->step())
                {
                    job->cancelled = true;
                    break;
                }
                if (job->membership.active && ! wasActive)
                    scheduler.wakeThreads(); // its pool group is now served first
            }

            const std::scoped_lock keys (scheduler.keyLock);
            if (registered)
                scheduler.affinityKeys.removeFirstMatchingValue (registeredKey);
            if (job->running)
            {
                --scheduler.runningCount;
                job->running = false;
            }
        }

        --job->affinityCount;
        scheduler.wakeThreads(); // a job handed back to the pool, or a slot, is free now
        if (! closing)
            scheduler.removeRequests.post (this);
    }

private:
    Scheduler& scheduler;

public:
    std::atomic<bool> closing { false };
    std::shared_ptr<Job> job;
    std::atomic<bool> released { false };

private:
    // Counts the thread among those a step's end must wake while it looks and waits.
    struct SleepingAffinityThread
    {
        explicit SleepingAffinityThread (Scheduler& s) : scheduler (s) { ++scheduler.sleepingAffinityThreads; }
        ~SleepingAffinityThread() { --scheduler.sleepingAffinityThreads; }
        Scheduler& scheduler;
    };

    void insertKey (Key k)
    {
        int index = 0;
        while (index < scheduler.affinityKeys.size() && compareKeys (scheduler.affinityKeys.getUnchecked (index), k) <= 0)
            ++index;
        scheduler.affinityKeys.insert (index, k);
    }

    void startOrDiscard()
    {
        if (threadShouldExit() || released)
        {
            --job->affinityCount;
            scheduler.wakeThreads();
            if (! closing)
                scheduler.removeRequests.post (this);
            return;
        }
        startThread();
    }
};

//==============================================================================
void Scheduler::PoolMembership::join (std::shared_ptr<PoolJobManager> newGroup)
{
    group = std::move (newGroup);
    if (group == nullptr)
        return;
    const juce::SpinLock::ScopedLockType sl (group->lock);
    group->members.add (this);
    if (active)
        ++group->activeCount;
}

void Scheduler::PoolMembership::setActive (bool shouldBeActive)
{
    if (group != nullptr && shouldBeActive != active)
    {
        if (shouldBeActive)
        {
            ++group->activeCount;
        }
        else if (--group->activeCount == 0)
        {
            const juce::SpinLock::ScopedLockType sl (group->lock);
            for (auto* member : group->members)
                member->runCount = 0;
        }
    }
    active = shouldBeActive;
}

void Scheduler::PoolMembership::leave()
{
    if (active)
        setActive (false);
    if (group == nullptr)
        return;
    {
        const juce::SpinLock::ScopedLockType sl (group->lock);
        group->members.removeFirstMatchingValue (this);
    }
    group.reset();
}

//==============================================================================
Scheduler::Scheduler (int numThreads) : numPoolThreads (juce::jmax (0, numThreads))
{
    const std::scoped_lock sl (poolLock);
    for (int i = 0; i < numPoolThreads; ++i)
        poolThreads.add (new ThreadPoolThread (*this))->startThread();
}

Scheduler::~Scheduler()
{
    lifetime.reset();

    // Ask every thread to exit and wake it, then join: a thread in the middle of a step
    // finishes that step (steps are short and their waits end when the thread is asked to exit).
    for (auto* thread : affinityThreads)
    {
        thread->closing = true;
        thread->signalThreadShouldExit();
        thread->notify();
    }
    for (auto* thread : poolThreads)
    {
        thread->signalThreadShouldExit();
        thread->notify();
    }
    for (auto* thread : affinityThreads)
        thread->waitForThreadToExit (-1);
    for (auto* thread : poolThreads)
        thread->waitForThreadToExit (-1);

    affinityKeys.clear();
    jobs.clear();
    for (int i = affinityThreads.size(); --i >= 0;)
        affinityThreads.remove (i);
    for (int i = poolThreads.size(); --i >= 0;)
        poolThreads.remove (i);
}

int Scheduler::getNumAffinityThreads() const
{
    const std::scoped_lock sl (poolLock);
    return affinityThreads.size();
}

void Scheduler::JobList::add (std::shared_ptr<Job> job)
{
    ++work;
    const Job* address = job.get();
    if (const auto listed = places.find (address); listed != places.end())
        erase (listed->second); // a job is listed once
    const auto key = job->key.load();
    places[address] = entries.insert ({ key, nextOrder++, std::move (job) }).first;
}

std::shared_ptr<Scheduler::Job> Scheduler::JobList::remove (const Job* job)
{
    ++work;
    const auto found = places.find (job);
    if (found == places.end())
        return nullptr;
    auto shared = found->second->job;
    erase (found->second);
    return shared;
}

Scheduler::JobList::Entries::const_iterator Scheduler::JobList::erase (Entries::const_iterator it)
{
    places.erase (it->job.get());
    return entries.erase (it);
}

void Scheduler::JobList::clear()
{
    places.clear();
    entries.clear();
}

void Scheduler::insertSorted (std::shared_ptr<Job> job)
{
    jobs.add (std::move (job));
}

void Scheduler::removeFromList (Job* job)
{
    jobs.remove (job);
}

void Scheduler::createAffinityThread (std::shared_ptr<Job> job)
{
    affinityThreads.add (new AffinityThread (*this, std::move (job)));
}

void Scheduler::wakeSleepers()
{
    // Only a sleeping thread needs waking. A sleeper counts itself before its last look at the
    // jobs, and a step's end is published before this test (both sequentially consistent), so
    // either the sleeper saw the freed job or this sees the sleeper.
    if (idlePoolThreads == 0 && sleepingAffinityThreads == 0)
        return;
    // The jobs still waiting go to sleeping pool threads. Affinity threads are woken while any
    // sleeps: a finished step may have changed how their keys rank.
    int waiting = 0;
    for (const auto& entry : jobs)
        if (const auto& job = *entry.job; ! job.running && job.affinityCount == 0 && ! job.cancelled)
            ++waiting;
    for (auto* thread : poolThreads)
    {
        if (waiting <= 0)
            break;
        if (thread->asleep.exchange (false))
        {
            thread->notify();
            --waiting;
        }
    }
    if (sleepingAffinityThreads > 0)
        for (auto* thread : affinityThreads)
            thread->notify();
}

std::shared_ptr<Scheduler::Job> Scheduler::waitForWork (ThreadPoolThread& poolThread)
{
    // Counted idle before a last look at the jobs: a step that ends after that look sees the
    // count and wakes a sleeper (wakeSleepers), one that ended before left its job here.
    ++idlePoolThreads;
    poolThread.asleep = true;
    auto job = pickJob();
    if (job == nullptr)
    {
        // Nothing listed: only an added or handed-back job brings work, and both wake the pool.
        // A listed job this thread could not take is freed by a step's end or an affinity
        // thread's change, which wake it too; the time-out only bounds the cost of a missed case.
        bool anyListed;
        {
            const std::scoped_lock sl (poolLock);
            anyListed = ! jobs.isEmpty();
        }
        const bool woken = poolThread.wait (anyListed ? listedJobsRecheckMs : -1);
        ++idleWakeUps;
        if (! woken && (job = pickJob()) != nullptr)
            ++latePicks;
    }
    poolThread.asleep = false;
    --idlePoolThreads;
    return job;
}

void Scheduler::wakeThreads()
{
    const std::scoped_lock sl (poolLock);
    for (auto* thread : poolThreads)
        thread->notify();
    for (auto* thread : affinityThreads)
        thread->notify();
}

std::shared_ptr<Scheduler::Job> Scheduler::addJob (std::shared_ptr<Job> shared)
{
    const std::scoped_lock sl (poolLock);
    if (kindOf (shared->key) == dedicatedKind)
    {
        createAffinityThread (shared);
    }
    else
    {
        insertSorted (shared);
        for (auto* thread : poolThreads)
            thread->notify();
    }
    return shared;
}

void Scheduler::changeJobKey (Job* job, Key newKey)
{
    if (job == nullptr || job->cancelled)
        return;

    const std::scoped_lock sl (poolLock);
    if (kindOf (job->key) != dedicatedKind)
    {
        auto shared = jobs.remove (job);
        if (shared == nullptr)
            return;

        if (kindOf (newKey) == dedicatedKind)
        {
            job->key = makeKey (dedicatedKind, 0);
            createAffinityThread (shared);
        }
        else
        {
            job->key = newKey;
            insertSorted (shared);
        }
        wakeThreads(); // the ranking changed
        return;
    }

    if (kindOf (newKey) == dedicatedKind)
        return;

    for (auto* thread : affinityThreads)
    {
        if (! thread->threadShouldExit() && ! thread->released && thread->job.get() == job)
        {
            job->key = newKey;
            insertSorted (thread->job);
            thread->signalThreadShouldExit();
            thread->released = true;
            wakeThreads(); // the released thread ends, and the pool has the job back
            return;
        }
    }
}

void Scheduler::forEachJob (const std::function<void (Job*)>& function)
{
    juce::Array<std::shared_ptr<Job>> snapshot;
    {
        const std::scoped_lock sl (poolLock);
        for (const auto& entry : jobs)
            snapshot.add (entry.job);
        for (auto* thread : affinityThreads)
        {
            bool seen = false;
            for (auto& entry : snapshot)
                seen = seen || entry == thread->job;
            if (! seen)
                snapshot.add (thread->job);
        }
        for (auto& job : snapshot)
            if (! job->cancelled)
                function (job.get());
    }
}

void Scheduler::cancelAll()
{
    forEachJob ([] (Job* job) { job->cancelled = true; });
    wakeThreads(); // cancelled jobs leave the list at the next pick
}

std::shared_ptr<Scheduler::Job> Scheduler::pickJob()
{
    const std::scoped_lock pool (poolLock);
    const std::scoped_lock keys (keyLock);
    return takeNextJob();
}

std::shared_ptr<Scheduler::Job> Scheduler::pickJobAfterStep (const Job* stepped)
{
    const std::scoped_lock pool (poolLock);
    const std::scoped_lock keys (keyLock);
    auto job = takeNextJob (stepped);
    wakeSleepers();
    return job;
}

std::shared_ptr<Scheduler::Job> Scheduler::takeNextJob (const Job* stepped)
{
    const auto isTakenElsewhere = [] (const Job& job) { return job.running || job.affinityCount > 0; };
    // A thread marks a finished job cancelled before it lets the job go, and may let it go while
    // this pick runs, after the drop of cancelled jobs below: a job seen free here must be seen
    // cancelled too, so `cancelled` is read after the job is seen free, at the take itself.
    const auto isFree = [&] (const Job& job) { return ! isTakenElsewhere (job) && ! job.cancelled; };
    const auto takeJob = [this] (const std::shared_ptr<Job>& job) {
        job->running = true;
        ++poolRunning;
        ++runningCount;
        return job;
    };

    // Cancelled jobs leave the list here, once no thread holds them.
    jobs.removeIf ([&] (const std::shared_ptr<Job>& job) { return job->cancelled && ! isTakenElsewhere (*job); });

    // First pass: members of an active pool group, fewest steps first (of equals, the highest
    // ranked); no limit on running jobs.
    const std::shared_ptr<Job>* best = nullptr;
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
    {
        const auto& job = *it->job;
        const auto group = job.membership.group;
        if (isFree (job) && group != nullptr && group->activeCount > 0
            && (best == nullptr || job.membership.runCount < (*best)->membership.runCount))
            best = &it->job;
    }
    if (best != nullptr)
    {
        ++(*best)->membership.runCount;
        return takeJob (*best);
    }

    // Second pass: the highest-keyed idle job, while a pool thread is free. Among jobs of that
    // key, the one this thread stepped last: a job handed from thread to thread between steps
    // takes its engine's memory from core to core, and frees it into another thread's heap,
    // whose lock the two threads then share.
    if (runningCount >= numPoolThreads)
        return nullptr;
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
    {
        if (! isFree (*it->job))
            continue;
        const auto topKey = it->job->key.load();
        for (auto same = it; same != jobs.rend() && compareKeys (same->job->key, topKey) == 0; ++same)
            if (same->job.get() == stepped && isFree (*same->job))
                return takeJob (same->job);
        return takeJob (it->job);
    }
    return nullptr;
}

bool Scheduler::isKeyBusy (Key key) const
{
    if (kindOf (key) == dedicatedKind)
        return false;

    // Positions counted from the top: the lowest-placed entry above, and at or above, the key.
    int aboveJobs = 0, atOrAboveJobs = 0, number = 0;
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it)
    {
        ++number;
        const auto& job = *it->job;
        if (job.cancelled)
            continue;
        const auto order = compareKeys (job.key, key);
        if (order < 0)
            break;
        if (order > 0)
            aboveJobs = number;
        atOrAboveJobs = number;
    }
    int aboveKeys = 0, atOrAboveKeys = 0;
    for (int i = affinityKeys.size(), number = 1; --i >= 0; ++number)
    {
        const auto order = compareKeys (affinityKeys.getUnchecked (i), key);
        if (order < 0)
            break;
        if (order > 0)
            aboveKeys = number;
        atOrAboveKeys = number;
    }

    const auto above = aboveJobs + aboveKeys, atOrAbove = atOrAboveJobs + atOrAboveKeys;
    if (above >= numPoolThreads)
        return true;
    if (atOrAbove > numPoolThreads)
        return runningCount >= numPoolThreads;
    return false;
}

void Scheduler::removeAffinityThread (AffinityThread* thread)
{
    // The thread asked for this as its last act; joining it cannot take long.
    thread->signalThreadShouldExit();
    thread->waitForThreadToExit (-1);
    const std::scoped_lock sl (poolLock);
    affinityThreads.removeObject (thread);
}
} // namespace LRS
